// Option processing: the table-driven word scan, then the steps that check the values and
// the experimental gate, in a fixed order so that the first problem wins reproducibly.
#include "runner/options.hpp"

#include "options/help.hpp"
#include "options/option_checks.hpp"
#include "options/option_words.hpp"

namespace runner {
namespace {

/// Everything after the scan. The order of the steps is the order in which problems are
/// reported: -Z, the gate, then the values, then the environment of a build system.
Step check(const Matches& m, GetEnv env, Options& o) {
  Checker c{m, env};
  if (auto e = open_gate(c)) return e;
  if (auto e = experimental_gate(c)) return e;
  take_switches(c, o);
  if (auto e = timing(c, o)) return e;
  if (auto e = shuffling(c, o)) return e;
  if (auto e = selection(c, o)) return e;
  if (auto e = presentation(c, o)) return e;
  return build_system_protocol(c, o);
}

}  // namespace

OptionsResult parse_options(std::span<const std::string_view> args, GetEnv env) {
  const std::string_view program = args.empty() ? std::string_view("...") : args.front();
  Matches m;
  if (auto problem = scan_words(args.empty() ? args : args.subspan(1), m)) {
    return OptionError{*problem};
  }
  if (m.has(OptionId::help)) return ShowHelp{help_text(program)};
  Options options;
  if (auto problem = check(m, env, options)) return OptionError{*problem};
  return options;
}

}  // namespace runner
