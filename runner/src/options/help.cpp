// The usage text that --help prints.
#include <string>
#include <string_view>

#include "options/help.hpp"

#include "options/option_table.hpp"

namespace runner {
namespace {

// Builds the usage text as one string: a usage line with the program's name, two or more lines for
// each option row that isn't hidden, then this fixed prose. Option names, placeholders and
// descriptions come from option_table, so a new row shows up without a change here. The prose
// repeats facts about flags and environment variables by hand and must be kept in step with them.
constexpr std::string_view explanation =
    "The FILTER string is tested against the name of all tests, and only those\n"
    "tests whose names contain the filter are run. When several FILTER strings\n"
    "are given, a test runs when its name contains any one of them.\n"
    "\n"
    "By default all tests run in parallel, on as many threads as there are\n"
    "processors (or TEST_THREADS). --test-threads=1 runs them one at a time.\n"
    "\n"
    "Tests run in alphabetical order of their names unless --shuffle is given.\n"
    "\n"
    "Everything a test writes to its standard output and standard error is\n"
    "captured and shown only when it fails (or with --show-output);\n"
    "--no-capture or TEST_NOCAPTURE=1 lets it through.\n"
    "\n"
    "How a case is marked in its descriptor (runner::CaseDescriptor):\n"
    "\n"
    "    case              - a descriptor in the registry whose entry is a test;\n"
    "    benchmark         - none here: with --bench (and without --test) every\n"
    "                        case is reported ignored without being run;\n"
    "    expected_failure  - the case passes only when its entry fails (with\n"
    "                        yes_with_message, the failure must contain the\n"
    "                        expected message);\n"
    "    ignored           - the case runs only with --ignored or --include-ignored;\n"
    "                        its ignore_message tells why.\n";

}  // namespace

std::string help_text(std::string_view program) {
  std::string text = "Usage: ";
  text += program;
  text += " [OPTIONS] [FILTERS...]\n\nOptions:\n";
  // One list in table order, experimental options included: the words and their order are
  // fixed; which options need the gate is the manual page's to tell.
  for (const OptionSpec& spec : option_table) {
    if (spec.hidden) continue;
    // Both branches fill eight columns when a long name follows, so "    -h, --help" and "
    // --list" line up at the dashes.
    if (spec.short_name != 0) {
      text += "    -";
      text += spec.short_name;
      // The comma only joins two names; the row with a short name alone gives "    -Z
      // unstable-options".
      if (!spec.long_name.empty()) text += ", ";
    } else {
      text += "        ";
    }
    if (!spec.long_name.empty()) {
      text += "--";
      text += spec.long_name;
    }
    if (!spec.placeholder.empty()) {
      text += ' ';
      text += spec.placeholder;
    }
    // The same newline and twelve spaces as RUNNER_HELP_BREAK in the table; change both together
    // or continuation lines lose their alignment.
    text += "\n            ";
    text += spec.help;
    text += '\n';
  }
  text += '\n';
  text += explanation;
  return text;
}

}  // namespace runner
