#include "cli/parse.hpp"

#include <utility>

#include "args/help.hpp"
#include "args/match.hpp"
#include "cli/extract.hpp"
#include "cli/grammar.hpp"

namespace vesk {
namespace {

/// The record of `matches`, built where the caller keeps it; extraction's bare messages get
/// their usage lines from a second fresh tree.
ParseResult extract(args::Matches& matches, std::span<const std::string_view> argv) {
  ParseResult extracted = extract_cli(matches);
  if (auto* error = std::get_if<args::Error>(&extracted)) {
    const args::Tree tree = build_command<Cli>();
    error->usage = args::root_error_usage(tree, argv);
  }
  return extracted;
}

}  // namespace

ParseResult parse_command_line(std::span<const std::string_view> argv) {
  // The tree lives only while matching; the match result owns everything it holds.
  args::MatchOutcome outcome = [&] {
    const args::Tree tree = build_command<Cli>();
    return args::match(tree, argv);
  }();
  if (auto* error = std::get_if<args::Error>(&outcome)) return std::move(*error);

  return extract(std::get<args::Matches>(outcome), argv);
}

}  // namespace vesk
