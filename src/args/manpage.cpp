// The manual page of a command tree: the root's synopsis, commands and options, then every
// visible command in declaration order with its synopsis, about text, arguments, options.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "args/complete.hpp"
#include "args/help.hpp"
#include "args/outline.hpp"
#include "args/man.hpp"

namespace args {
namespace {

using outline::cat;

/// Roff text: backslashes and hyphens escaped, characters beyond ASCII as \[uXXXX], and a
/// leading '.' or '\'' kept from reading as a request.
std::string roff(std::string_view text) {
  std::string out;
  if (!text.empty() && (text[0] == '.' || text[0] == '\'')) out += "\\&";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\\') {
      out += "\\e";
    } else if (byte == '-') {
      out += "\\-";
    } else if (byte < 0x80) {
      out += static_cast<char>(byte);
    } else {
      // One UTF-8 sequence; the tree's texts are valid UTF-8.
      const int extra = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
      std::uint32_t code = byte & (0x3F >> extra);
      for (int k = 0; k < extra && i + 1 < text.size(); ++k) {
        code = (code << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F);
      }
      static constexpr char hex[] = "0123456789ABCDEF";
      out += "\\[u";
      // Four hex digits at least, and no leading zero beyond them: "\[u01F600]" is no
      // character to the formatters.
      for (int shift = code > 0xFFFFF ? 20 : code > 0xFFFF ? 16 : 12; shift >= 0; shift -= 4) {
        out += hex[(code >> shift) & 0xF];
      }
      out += ']';
    }
  }
  return out;
}

/// Roff text lines of at most 80 bytes, broken between words (escaped one by one, so that a
/// word starting with '.' or '\'' cannot begin a request).
std::string wrapped(std::string_view text) {
  constexpr std::size_t width = 80;
  std::string out, line;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string word = roff(text.substr(start, end - start));
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += cat(line, '\n');
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
    start = end + 1;
  }
  out += line;
  return out;
}

std::string bold(std::string_view text) { return cat("\\fB", roff(text), "\\fR"); }
std::string italic(std::string_view text) { return cat("\\fI", roff(text), "\\fR"); }

std::string positional_label(const Arg& arg) {
  return cat(arg.required ? "<" : "[", italic(outline::value_name(arg)), arg.required ? ">" : "]",
             arg.many ? "..." : "");
}

/// The synopsis line of a command: its path in bold, then options, positionals, command.
std::string synopsis(const Tree& tree, const outline::Node& node) {
  std::string line = bold(node.path);
  bool options = false;
  for (const Arg& arg : tree.args(node.id)) options = options || !arg.is_positional();
  if (options) line += cat(" [", italic("OPTIONS"), "]");
  for (const Arg& arg : tree.args(node.id)) {
    if (arg.is_positional()) line += cat(' ', positional_label(arg));
  }
  if (!node.entries.empty()) {
    const bool required = tree.command(node.id).subcommand_required;
    line += cat(required ? " <" : " [", italic("COMMAND"), required ? ">" : "]");
  }
  return line;
}

/// The text of an argument's paragraph: its help text, else only what the synopsis does not
/// show (a number or a path where text would do, a list that takes the rest of the line);
/// then a default, told once: not again when the help text already does. Empty when there
/// is nothing to add, and the tag stands alone, as in the help.
std::string description(const Arg& arg) {
  std::string text;
  if (!arg.help.empty()) {
    text = wrapped(arg.help);
  } else {
    if (arg.kind == ValueKind::u64 || arg.kind == ValueKind::u32) text = "A whole number.";
    if (arg.kind == ValueKind::path) text = "A path, not empty.";
    if (arg.trailing) {
      if (!text.empty()) text += ' ';
      text += "From its first word on, every word belongs to it, options included.";
    }
  }
  if (arg.default_value &&
      arg.help.find(cat("default: ", *arg.default_value)) == std::string_view::npos) {
    const std::string shown = bold(*arg.default_value);
    text += arg.help.empty() ? cat(text.empty() ? "" : " ", "Default: ", shown, '.')
                             : cat(" (default: ", shown, ')');
  }
  return text;
}

/// A tagged paragraph; a tag without text stands alone.
std::string item(std::string_view tag, std::string_view text) {
  return cat(".TP\n", tag, '\n', text, text.empty() ? "" : "\n");
}

void options_list(std::string& out, const Tree& tree, const outline::Node& node) {
  for (const Arg& arg : tree.args(node.id)) {
    if (arg.is_positional()) continue;
    std::string tag;
    if (arg.short_name != '\0') tag += bold(cat('-', arg.short_name));
    if (!arg.long_name.empty()) {
      if (!tag.empty()) tag += ", ";
      tag += bold(cat("--", arg.long_name));
    }
    if (outline::takes_value(arg)) tag += cat(' ', italic(outline::value_name(arg)));
    out += item(tag, description(arg));
  }
  out += item(cat(bold("-h"), ", ", bold("--help")), roff(help_about));
  if (node.id == 0 && !tree.command(0).version.empty()) {
    out += item(cat(bold("-V"), ", ", bold("--version")), roff(version_about));
  }
}

void commands_list(std::string& out, const outline::Node& node) {
  for (const outline::Entry& entry : node.entries) {
    if (!entry.offered) continue;
    out += item(bold(entry.name), wrapped(entry.about));
  }
}

/// DESCRIPTION: the caller's paragraphs (split at blank lines), else the root's about text
/// as a sentence; NAME shows the about text already.
void description_section(std::string& out, std::string_view about, std::string_view more) {
  if (about.empty() && more.empty()) return;
  out += ".SH DESCRIPTION\n";
  if (more.empty()) {
    out += cat(wrapped(about), about.back() == '.' ? "" : ".", '\n');
    return;
  }
  while (!more.empty()) {
    const std::size_t end = std::min(more.find("\n\n"), more.size());
    std::string paragraph(more.substr(0, end));
    for (char& c : paragraph) c = c == '\n' ? ' ' : c;
    out += cat(wrapped(paragraph), '\n');
    more.remove_prefix(std::min(end + 2, more.size()));
    if (!more.empty()) out += ".PP\n";
  }
}

/// SEE ALSO: pages given as "name(section)", the names in bold.
void see_also_section(std::string& out, std::span<const std::string_view> pages) {
  if (pages.empty()) return;
  out += ".SH SEE ALSO\n";
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const std::string_view page = pages[i];
    const std::size_t open = std::min(page.find('('), page.size());
    out += cat(bold(page.substr(0, open)), roff(page.substr(open)),
               i + 1 < pages.size() ? ",\n" : "\n");
  }
}

/// EXIT STATUS: the lead paragraph, then each status in bold with its meaning.
void exit_status_section(std::string& out, const ManualInfo& info) {
  if (info.exit_status.empty() && info.exit_statuses.empty()) return;
  out += ".SH EXIT STATUS\n";
  if (!info.exit_status.empty()) out += cat(wrapped(info.exit_status), '\n');
  for (const ManualEntry& entry : info.exit_statuses) out += item(bold(entry.tag), wrapped(entry.text));
}

/// EXAMPLES: what each does, then its command line in bold, indented and kept whole.
void examples_section(std::string& out, std::span<const ManualEntry> examples) {
  if (examples.empty()) return;
  out += ".SH EXAMPLES\n";
  for (std::size_t i = 0; i < examples.size(); ++i) {
    if (i > 0) out += ".PP\n";
    out += cat(wrapped(examples[i].text), "\n.PP\n.RS\n.nf\n", bold(examples[i].tag), "\n.fi\n.RE\n");
  }
}

/// A macro argument in double quotes; the texts passed here hold no quote.
std::string quoted(std::string_view text) { return cat('"', roff(text), '"'); }

}  // namespace

std::string manual_page(const Tree& tree, std::string_view date) {
  return manual_page(tree, ManualInfo{.date = date});
}

std::string manual_page(const Tree& tree, const ManualInfo& info) {
  const std::string_view date = info.date;
  const std::vector<outline::Node> nodes = outline::commands(tree);
  const CommandData& root = tree.command(0);
  std::string upper(root.name);
  for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  const std::string source =
      root.version.empty() ? std::string(root.name) : cat(root.name, ' ', root.version);
  std::string out =
      cat(".TH ", quoted(upper), " 1 \"", date, "\" ", quoted(source), " \"User Commands\"\n");
  out += cat(".SH NAME\n", roff(root.name));
  if (!root.about.empty()) out += cat(" \\- ", roff(root.about));
  out += cat("\n.SH SYNOPSIS\n", synopsis(tree, nodes[0]), '\n');
  description_section(out, root.about, info.description);
  if (!nodes[0].entries.empty()) {
    out += ".SH COMMANDS\n";
    commands_list(out, nodes[0]);
  }
  out += ".SH OPTIONS\n";
  options_list(out, tree, nodes[0]);
  bool first = true;
  for (std::size_t n = 1; n < nodes.size(); ++n) {
    const outline::Node& node = nodes[n];
    if (node.hidden) continue;
    if (first) out += ".SH COMMAND DETAILS\n";
    first = false;
    const CommandData& command = tree.command(node.id);
    out += cat(".SS ", quoted(node.path), '\n');
    if (!command.about.empty()) out += cat(wrapped(command.about), '\n');
    out += cat(".PP\n", synopsis(tree, node), '\n');
    bool positionals = false;
    for (const Arg& arg : tree.args(node.id)) positionals = positionals || arg.is_positional();
    if (positionals) {
      out += ".PP\nArguments:\n";
      for (const Arg& arg : tree.args(node.id)) {
        if (arg.is_positional()) out += item(positional_label(arg), description(arg));
      }
    }
    if (!node.entries.empty()) {
      out += ".PP\nCommands:\n";
      commands_list(out, node);
    }
    out += ".PP\nOptions:\n";
    options_list(out, tree, node);
  }
  exit_status_section(out, info);
  examples_section(out, info.examples);
  see_also_section(out, info.see_also);
  return out;
}

}  // namespace args

namespace args::man {

std::string escaped(std::string_view text) { return args::roff(text); }
std::string paragraph(std::string_view text) { return wrapped(text); }
std::string bold(std::string_view text) { return args::bold(text); }
std::string italic(std::string_view text) { return args::italic(text); }

}  // namespace args::man
