#pragma once
// What cli_parse-docs's two halves share: reading the runner's option table, whose help
// texts list an option's values as "value = text" on their continuation lines.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "options/option_table.hpp"

namespace cli_parse_docs {

using runner::OptionSpec;

/// One value an option's help text lists as "value = what it does".
struct Choice {
  std::string_view value;
  std::string_view help;
};

/// The lines of a help text: the first, then the continuation lines without their indent.
inline std::vector<std::string_view> help_lines(std::string_view help) {
  std::vector<std::string_view> lines;
  while (true) {
    const std::size_t end = help.find('\n');
    lines.push_back(help.substr(0, end));
    if (end == std::string_view::npos) return lines;
    help.remove_prefix(end + 1);
    help.remove_prefix(std::min(help.find_first_not_of(' '), help.size()));
  }
}

/// The values an option's help text lists, e.g. "terse  = Display one character per test;".
inline std::vector<Choice> choices(const OptionSpec& spec) {
  std::vector<Choice> out;
  const std::vector<std::string_view> lines = help_lines(spec.help);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::size_t eq = lines[i].find(" = ");
    if (eq == std::string_view::npos) continue;
    std::string_view value = lines[i].substr(0, eq);
    value = value.substr(0, value.find(' '));
    std::string_view help = lines[i].substr(eq + 3);
    while (!help.empty() && (help.back() == ';' || help.back() == '.')) help.remove_suffix(1);
    out.push_back({value, help});
  }
  return out;
}

/// True when the option takes a value (its placeholder names it).
inline bool takes_value(const OptionSpec& spec) { return !spec.placeholder.empty(); }

/// Every option the command line accepts and the help lists (hidden spellings excluded).
inline std::vector<const OptionSpec*> listed_options() {
  std::vector<const OptionSpec*> out;
  for (const OptionSpec& spec : runner::option_table) {
    if (!spec.hidden) out.push_back(&spec);
  }
  return out;
}

/// cli_parse.1, from the option table; `date` and `version` go to its footer.
std::string manual_page(std::string_view date, std::string_view version);

}  // namespace cli_parse_docs
