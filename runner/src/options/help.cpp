// The usage text that --help prints.
#include <string>
#include <string_view>

#include "options/help.hpp"

#include "options/option_table.hpp"

namespace runner {
namespace {

constexpr std::string_view explanation =
    "The FILTER string is tested against the name of all tests, and only those\n"
    "tests whose names contain the filter are run. When several FILTER strings\n"
    "are given, a test runs when its name contains any one of them.\n"
    "\n"
    "By default all tests run in parallel, on as many threads as there are\n"
    "processors (or TEST_THREADS). --test-threads=1 runs them one at a time.\n"
    "\n"
    "Tests start in the order --list shows them unless --shuffle is given.\n"
    "\n"
    "Everything a test writes to its standard output and standard error is\n"
    "captured and shown only when it fails (or with --show-output);\n"
    "--no-capture or TEST_NOCAPTURE=1 lets it through.\n";

/// The listed options whose `experimental` column is `experimental`, one entry each.
void append_options(std::string& text, bool experimental) {
  for (const OptionSpec& spec : option_table) {
    if (spec.hidden || spec.experimental != experimental) continue;
    if (spec.short_name != 0) {
      text += "    -";
      text += spec.short_name;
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
    text += "\n            ";
    text += spec.help;
    text += '\n';
  }
}

}  // namespace

std::string help_text(std::string_view program) {
  std::string text = "Usage: ";
  text += program;
  text += " [OPTIONS] [FILTERS...]\n\nOptions:\n";
  append_options(text, false);
  // Apart, so that a reader sees which options the gate refuses before trying them.
  text += "\nExperimental options (need -Z unstable-options and TEST_UNSTABLE=1):\n";
  append_options(text, true);
  text += '\n';
  text += explanation;
  return text;
}

}  // namespace runner
