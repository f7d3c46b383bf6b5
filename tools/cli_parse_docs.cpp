// cli_parse-docs: writes cli_parse's manual page (cli_parse_page.cpp) and its bash, zsh and
// fish completions from the runner's option table, the table its --help is built from, so
// that a new option or value reaches all of them. `cli_parse-docs DIR DATE VERSION` writes
// DIR/cli_parse.1, DIR/cli_parse.bash, DIR/_cli_parse and DIR/cli_parse.fish. Run by the
// build; exit status 1 when a file cannot be written.
//
// The completions offer the options, the values an option's help lists as "value = text"
// (--format, --color, -Z), files after --logfile, and case names where a filter goes (a
// word that is not an option, and after --skip), read from `cli_parse --list --format terse`
// of the command being completed, so that they follow the cases of the build at hand.

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "cli_parse_docs.hpp"
#include "generated_file.hpp"

namespace {

using cli_parse_docs::Choice;
using cli_parse_docs::OptionSpec;
using cli_parse_docs::choices;
using cli_parse_docs::help_lines;
using cli_parse_docs::listed_options;
using cli_parse_docs::takes_value;

/// The short description shells show: the help's first line without a closing ':' when
/// values follow it, else its first sentence.
std::string summary(const OptionSpec& spec) {
  const std::vector<std::string_view> lines = help_lines(spec.help);
  if (lines.front().ends_with(':')) return std::string(lines.front().substr(0, lines.front().size() - 1));
  std::string text(lines.front());
  for (std::size_t i = 1; i < lines.size(); ++i) text += ' ' + std::string(lines[i]);
  if (const std::size_t stop = text.find(". "); stop != std::string::npos) text.resize(stop + 1);
  return text;
}

bool takes_path(const OptionSpec& spec) { return spec.placeholder == "PATH"; }
bool takes_case(const OptionSpec& spec) { return spec.placeholder == "FILTER"; }

/// The option's spellings: "--name" and/or "-c".
std::vector<std::string> spellings(const OptionSpec& spec) {
  std::vector<std::string> out;
  if (!spec.long_name.empty()) out.push_back("--" + std::string(spec.long_name));
  if (spec.short_name != 0) out.push_back({'-', spec.short_name});
  return out;
}

/// `word` added to a `separator`-separated list.
void append_word(std::string& list, std::string_view separator, std::string_view word) {
  if (!list.empty()) list += separator;
  list += word;
}

/// `text` without the characters that would end or expand a quoted word.
std::string plain(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c != '\'' && c != '"' && c != '$' && c != '\\' && c != '`') out += c;
  }
  return out;
}

/// `text` inside single quotes for any of the three shells.
std::string quoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// ---------------------------------------------------------------------------------------
// The completions.

std::string bash_completion() {
  std::string options, cases_after, files_after, free_after;
  std::string value_cases;
  for (const OptionSpec* spec : listed_options()) {
    for (const std::string& spelling : spellings(*spec)) {
      append_word(options, " ", spelling);
      if (!takes_value(*spec)) continue;
      std::string& list = takes_case(*spec) ? cases_after : takes_path(*spec) ? files_after : free_after;
      const std::vector<Choice> values = choices(*spec);
      if (!values.empty()) {
        std::string words;
        for (const Choice& choice : values) append_word(words, " ", choice.value);
        value_cases += "    " + spelling + ") COMPREPLY=($(compgen -W " + quoted(words) +
                       " -- \"$cur\")); return ;;\n";
      } else {
        append_word(list, "|", spelling);
      }
    }
  }
  std::string out =
      "# bash completion for cli_parse, written from its option table.\n"
      "# The case names are those of the cli_parse being completed.\n"
      "_cli_parse_cases() {\n"
      "  \"${COMP_WORDS[0]}\" --list --format terse 2>/dev/null | sed -n 's/: [a-z]*$//p'\n"
      "}\n\n"
      "_cli_parse() {\n"
      "  local cur=${COMP_WORDS[COMP_CWORD]} prev=\n"
      "  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
      "  # --option=value: bash splits the word at '='.\n"
      "  if [[ $prev == = ]] && ((COMP_CWORD > 1)); then\n"
      "    prev=${COMP_WORDS[COMP_CWORD - 2]}\n"
      "  fi\n"
      "  COMPREPLY=()\n"
      "  case $prev in\n";
  out += value_cases;
  if (!cases_after.empty()) {
    out += "    " + cases_after + ") COMPREPLY=($(compgen -W \"$(_cli_parse_cases)\" -- \"$cur\")); return ;;\n";
  }
  if (!files_after.empty()) {
    out += "    " + files_after + ") COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n";
  }
  if (!free_after.empty()) out += "    " + free_after + ") return ;;\n";
  out += "  esac\n"
         "  if [[ $cur == -* ]]; then\n"
         "    COMPREPLY=($(compgen -W " + quoted(options) + " -- \"$cur\"))\n"
         "  else\n"
         "    COMPREPLY=($(compgen -W \"$(_cli_parse_cases)\" -- \"$cur\"))\n"
         "  fi\n"
         "}\n"
         "complete -F _cli_parse cli_parse\n";
  return out;
}

/// A zsh _arguments description: brackets and backslashes escaped.
std::string zsh_help(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '[' || c == ']' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string zsh_completion() {
  std::string out =
      "#compdef cli_parse\n"
      "# zsh completion for cli_parse, written from its option table.\n"
      "# The case names are those of the cli_parse being completed.\n"
      "_cli_parse_cases() {\n"
      "  local -a names\n"
      "  names=(${(f)\"$(${~words[1]} --list --format terse 2>/dev/null)\"})\n"
      "  names=(${${(M)names:#*: [a-z]#}%: [a-z]#})\n"
      "  _describe -t cases 'case' names\n"
      "}\n\n"
      "_cli_parse() {\n"
      "  _arguments -s -S \\\n";
  for (const OptionSpec* spec : listed_options()) {
    const std::vector<std::string> names = spellings(*spec);
    std::string action;
    if (takes_value(*spec)) {
      const std::vector<Choice> values = choices(*spec);
      std::string what(spec->placeholder);
      for (char& c : what) c = c == ':' ? ' ' : c;
      if (!values.empty()) {
        std::string list;
        for (const Choice& choice : values) append_word(list, " ", choice.value);
        action = ":" + what + ":(" + list + ")";
      } else if (takes_path(*spec)) {
        action = ":" + what + ":_files";
      } else if (takes_case(*spec)) {
        action = ":" + what + ":_cli_parse_cases";
      } else {
        action = ":" + what + ": ";
      }
    }
    std::string exclusion;
    if (!spec->multi) {
      for (const std::string& name : names) append_word(exclusion, " ", name);
      exclusion = "(" + exclusion + ")";
    } else {
      exclusion = "*";
    }
    for (const std::string& name : names) {
      // A long option's value may follow as the next word or after '='; a short one's, as
      // the next word or joined.
      const std::string form = !takes_value(*spec) ? "" : name.starts_with("--") ? "=" : "+";
      out += "    " + quoted(exclusion + name + form + "[" + zsh_help(summary(*spec)) + "]" + action) +
             " \\\n";
    }
  }
  out += "    '*:filter:_cli_parse_cases'\n"
         "}\n\n"
         "_cli_parse \"$@\"\n";
  return out;
}

std::string fish_completion() {
  std::string out =
      "# fish completion for cli_parse, written from its option table.\n"
      "# The case names are those of the cli_parse being completed.\n"
      "# Each name ends in a tab, an empty description: without it fish would show the\n"
      "# description of the option before it (--skip) beside every name.\n"
      "function __cli_parse_cases\n"
      "    set -l command (commandline -opc)[1]\n"
      "    $command --list --format terse 2>/dev/null | string replace -rf ': [a-z]*$' '\\t'\n"
      "end\n\n"
      "complete -c cli_parse -f -a '(__cli_parse_cases)'\n";
  for (const OptionSpec* spec : listed_options()) {
    std::string line = "complete -c cli_parse";
    if (!spec->long_name.empty()) line += " -l " + std::string(spec->long_name);
    if (spec->short_name != 0) line += std::string(" -s ") + spec->short_name;
    if (takes_value(*spec)) {
      const std::vector<Choice> values = choices(*spec);
      if (!values.empty()) {
        // One candidate per line of the substitution, its description after a tab.
        line += " -x -a '(printf \"%s\\t%s\\n\"";
        for (const Choice& choice : values) {
          line += ' ' + std::string(choice.value) + " \"" + plain(choice.help) + '"';
        }
        line += ")'";
      } else if (takes_path(*spec)) {
        line += " -r -F";
      } else if (takes_case(*spec)) {
        line += " -x -a '(__cli_parse_cases)'";
      } else {
        line += " -x";
      }
    }
    out += line + " -d " + quoted(summary(*spec)) + '\n';
  }
  return out;
}

/// Writes one generated file; false when it cannot be written.
bool write_out(const std::string& path, const std::string& text) {
  return tools::write_generated("cli_parse-docs", path, text);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: cli_parse-docs DIR DATE VERSION\n");
    return 2;
  }
  try {
    const std::string dir = argv[1];
    bool written = write_out(dir + "/cli_parse.1", cli_parse_docs::manual_page(argv[2], argv[3]));
    written = write_out(dir + "/cli_parse.bash", bash_completion()) && written;
    written = write_out(dir + "/_cli_parse", zsh_completion()) && written;
    written = write_out(dir + "/cli_parse.fish", fish_completion()) && written;
    return written ? 0 : 1;
  } catch (const std::exception& fault) {
    std::fprintf(stderr, "cli_parse-docs: %s\n", fault.what());
  }
  return 1;
}
