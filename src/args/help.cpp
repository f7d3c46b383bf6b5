/*
 * Renders usage, help and version texts as strings from the command tree. usage_line() is the
 * shared base: error_usage() adds a pointer to help, and help_text() sets it between the about
 * text and the sections. Each section is gathered as rows of label and description, then
 * append_section() aligns them. The program name is passed in, except in root_error_usage(), which
 * takes it from argv.
 */
#include "args/help.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "args/text.hpp"

namespace args {
namespace {

/// One row of a help section: the left column and its description.
using Row = std::pair<std::string, std::string>;

// A required argument FILE that repeats gives "<FILE>..."; an optional single one gives "[FILE]".
std::string positional_label(const Arg& arg) {
  const std::string_view name = arg.placeholder.empty() ? arg.id : arg.placeholder;
  std::string label;
  label += arg.required ? '<' : '[';
  label += name;
  label += arg.required ? '>' : ']';
  if (arg.many) label += "...";
  return label;
}

// The short name fills a slot of four columns, blank when there is none, so long names line up: "
// -o, --out <FILE>" above "      --all".
std::string option_label(const Arg& arg) {
  std::string label = "  ";
  if (arg.short_name != '\0') {
    label += '-';
    label += arg.short_name;
    label += arg.long_name.empty() ? "  " : ", ";
  } else {
    label += "    ";
  }
  if (!arg.long_name.empty()) {
    label += "--";
    label += arg.long_name;
  }
  if (arg.kind != ValueKind::flag) {
    label += " <";
    label += arg.placeholder.empty() ? arg.id : arg.placeholder;
    label += '>';
  }
  return label;
}

std::string description(const Arg& arg) {
  std::string text(arg.help);
  if (arg.default_value) {
    if (!text.empty()) text += ' ';
    text += "[default: ";
    text += *arg.default_value;
    text += ']';
  }
  return text;
}

// Labels must arrive already indented. The widest sets the column: with labels of 6 and 10 bytes,
// the shorter is padded by 10 - 6 + 2 = 6 spaces, the longer by 2. Widths count bytes, not
// characters. No rows means no title either.
void append_section(std::string& out, std::string_view title, const std::vector<Row>& rows) {
  if (rows.empty()) return;
  std::size_t width = 0;
  for (const Row& row : rows) width = std::max(width, row.first.size());
  out += "\n\n";
  out += title;
  out += ':';
  for (const Row& row : rows) {
    out += '\n';
    out += row.first;
    if (!row.second.empty()) {
      out.append(width - row.first.size() + 2, ' ');
      out += row.second;
    }
  }
}

}  // namespace

std::string program_name(const Tree& tree, std::span<const std::string_view> argv) {
  if (!argv.empty()) {
    std::string_view name = argv[0];
    // "/usr/bin/tool" becomes "tool"; a path ending in a slash leaves nothing and falls through to
    // the root's name.
    if (const auto slash = name.rfind('/'); slash != std::string_view::npos) {
      name.remove_prefix(slash + 1);
    }
    if (!name.empty() && text::is_utf8(name)) {
      // Valid UTF-8 may still hold controls; keep the usage line on one line.
      std::string shown;
      text::append_display(shown, name);
      return shown;
    }
  }
  return std::string(tree.command(0).name);
}

std::string usage_line(const Tree& tree, CommandId id, std::string_view program) {
  std::vector<std::string_view> path;
  // Climbs from the command to the root, leaving the root out because `program` stands for it.
  // Names are gathered innermost first, hence the reverse loop below.
  for (CommandId c = id; c != 0 && c != no_command; c = tree.command(c).parent) {
    path.push_back(tree.command(c).name);
  }
  std::string line = "Usage: ";
  line += program;
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    line += ' ';
    line += *it;
  }
  const auto args = tree.args(id);
  // Only declared options count; the built-in --help alone does not bring up "[OPTIONS]".
  if (std::any_of(args.begin(), args.end(), [](const Arg& a) { return !a.is_positional(); })) {
    line += " [OPTIONS]";
  }
  for (const Arg& arg : args) {
    if (!arg.is_positional()) continue;
    line += ' ';
    line += positional_label(arg);
  }
  if (tree.has_subcommands(id)) {
    line += tree.command(id).subcommand_required ? " <COMMAND>" : " [COMMAND]";
  }
  return line;
}

std::string error_usage(const Tree& tree, CommandId id, std::string_view program) {
  return usage_line(tree, id, program) + "\n\nRun with '--help' to see every command and option.";
}

std::string root_error_usage(const Tree& tree, std::span<const std::string_view> argv) {
  return error_usage(tree, 0, program_name(tree, argv));
}

std::string help_text(const Tree& tree, CommandId id, std::string_view program) {
  const CommandData& command = tree.command(id);
  std::string out;
  if (!command.about.empty()) {
    out += command.about;
    out += "\n\n";
  }
  out += usage_line(tree, id, program);

  std::vector<Row> rows;
  if (tree.has_subcommands(id)) {
    for (CommandId c = command.first_child; c != no_command; c = tree.command(c).next_sibling) {
      const CommandData& child = tree.command(c);
      if (child.hidden || child.alias_of != no_command) continue;
      rows.emplace_back("  " + std::string(child.name), std::string(child.about));
    }
    // A "help" subcommand found in the tree suppresses the built-in row, so the name is not listed
    // twice.
    if (!tree.find_subcommand(id, "help")) {
      rows.emplace_back("  help", std::string(help_command_about));
    }
    append_section(out, "Commands", rows);
  }

  // The vector can be reused because append_section() has already copied its rows into `out`.
  rows.clear();
  for (const Arg& arg : tree.args(id)) {
    if (arg.is_positional()) rows.emplace_back("  " + positional_label(arg), description(arg));
  }
  append_section(out, "Arguments", rows);

  rows.clear();
  for (const Arg& arg : tree.args(id)) {
    if (!arg.is_positional()) rows.emplace_back(option_label(arg), description(arg));
  }
  // Added for every command, so the Options section is never empty.
  rows.emplace_back("  -h, --help", std::string(help_about));
  if (id == 0 && !command.version.empty()) {
    rows.emplace_back("  -V, --version", std::string(version_about));
  }
  append_section(out, "Options", rows);
  return out;
}

std::string version_text(const Tree& tree) {
  const CommandData& root = tree.command(0);
  return std::string(root.name) + ' ' + std::string(root.version);
}

}  // namespace args
