// cli_parse-docs: writes cli_parse's manual page and its bash, zsh and fish completions from
// the runner's option table, the table its --help is built from, so that a new option or
// value reaches all of them. `cli_parse-docs DIR DATE VERSION` writes DIR/cli_parse.1,
// DIR/cli_parse.bash, DIR/_cli_parse and DIR/cli_parse.fish. Run by the build; exit status 1
// when a file cannot be written.
//
// The completions offer the options, the values an option's help lists as "value = text"
// (--format, --color, -Z), files after --logfile, and case names where a filter goes (a
// word that is not an option, and after --skip), read from `cli_parse --list --format terse`
// of the command being completed, so that they follow the cases of the build at hand.

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "args/man.hpp"
#include "generated_file.hpp"
#include "options/option_table.hpp"

namespace {

using runner::OptionSpec;
namespace man = args::man;

/// One value an option's help text lists as "value = what it does".
struct Choice {
  std::string_view value;
  std::string_view help;
};

/// The lines of a help text: the first, then the continuation lines without their indent.
std::vector<std::string_view> help_lines(std::string_view help) {
  std::vector<std::string_view> lines;
  while (true) {
    const std::size_t end = help.find('\n');
    lines.push_back(help.substr(0, end));
    if (end == std::string_view::npos) return lines;
    help.remove_prefix(end + 1);
    help.remove_prefix(std::min(help.find_first_not_of(' '), help.size()));
  }
}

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

/// The values an option's help text lists, e.g. "terse  = Display one character per test;".
std::vector<Choice> choices(const OptionSpec& spec) {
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

bool takes_value(const OptionSpec& spec) { return !spec.placeholder.empty(); }
bool takes_path(const OptionSpec& spec) { return spec.placeholder == "PATH"; }
bool takes_case(const OptionSpec& spec) { return spec.placeholder == "FILTER"; }

/// Every option the command line accepts and the help lists (hidden spellings excluded).
std::vector<const OptionSpec*> listed_options() {
  std::vector<const OptionSpec*> out;
  for (const OptionSpec& spec : runner::option_table) {
    if (!spec.hidden) out.push_back(&spec);
  }
  return out;
}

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
// The manual page.

struct Variable {
  std::string_view name;
  std::string_view help;
};

/// What the runner reads from its environment (runner/src: options, run, worker).
constexpr Variable environment[] = {
    {"TEST_THREADS", "Number of workers when --test-threads is not given (a positive integer)."},
    {"TEST_NOCAPTURE", "Any value but 0 switches capture off, like --no-capture."},
    {"TEST_BACKTRACE",
     "1 adds a backtrace to the failure report of a failed check; when unset, the first "
     "report hints at it."},
    {"TEST_UNSTABLE", "1 allows -Z unstable-options, and with it the experimental options."},
    {"TEST_SHUFFLE", "With experimental options: any value but 0 shuffles, like --shuffle."},
    {"TEST_SHUFFLE_SEED", "With experimental options: the shuffle seed when --shuffle-seed is absent."},
    {"TEST_TIME_WARN_MS",
     "With --report-time or --ensure-time: the warning time of a case in milliseconds "
     "(default: 500)."},
    {"TEST_TIME_CRITICAL_MS",
     "The critical time in milliseconds (default: 1000); --ensure-time fails the cases that "
     "run longer."},
    {"TEST_TIMEOUT_MS",
     "Time limit of each case in milliseconds: a case still running after it is stopped and "
     "fails (unset or 0: no limit)."},
    {"TEST_TOTAL_SHARDS",
     "With TEST_SHARD_INDEX: the number of shards N; the run takes only its share of the "
     "selected cases, those at positions K, K+N, K+2N and so on."},
    {"TEST_SHARD_INDEX", "The shard K of this run, 0 to N-1."},
    {"TEST_SHARD_STATUS_FILE", "Touched when sharding is set, to say that it was understood."},
    {"XML_OUTPUT_FILE", "The JUnit report of the run is written there too, in any format."},
    {"TEST_PREMATURE_EXIT_FILE",
     "Created before the first case and removed when the run ends normally, so that an early "
     "end shows."},
    {"TESTBRIDGE_TEST_ONLY", "One more name filter: a case must match it as well."},
};

constexpr std::string_view description[] = {
    "cli_parse checks the command-line model of vesk: the grammar, the records a parse "
    "yields and their one-line rendering. It runs its cases in parallel, writes one line per "
    "case and a summary, and exits with status 0 when every case passed.",
    "A FILTER selects the cases whose names contain it (with --exact, the case whose name "
    "equals it); with several filters a case runs when any one selects it, and without "
    "filters every case runs. --skip leaves cases out the same way.",
    "Every case runs in a worker process that cli_parse starts and watches: a case that "
    "crashes, ends the process or runs past TEST_TIMEOUT_MS fails alone, with what it had "
    "written and a line naming the fault, and the run goes on. What a case writes is "
    "captured and shown only when it fails (or with --show-output).",
};

constexpr std::string_view examples[][2] = {
    {"cli_parse", "Run every case; exit status 0 when all pass."},
    {"cli_parse --list", "List the cases without running them."},
    {"cli_parse parse_live --skip stop", "Run the cases whose names contain parse_live, "
                                         "except those whose names contain stop."},
    {"cli_parse --exact parse_send", "Run the one case named parse_send."},
    {"cli_parse -q --test-threads 1", "Run the cases one by one, one character per case."},
    {"TEST_UNSTABLE=1 cli_parse -Z unstable-options --format junit > report.xml",
     "Write a JUnit report."},
};

/// What each report format looks like, beyond the help's few words.
constexpr Choice formats[] = {
    {"pretty",
     "A line per case with its result (ok, FAILED or ignored), then the output of the failed "
     "cases and a summary line with the counts of passed, failed, ignored and filtered-out "
     "cases and the time."},
    {"terse", "One character per case instead of a line, then the failures and the same summary."},
    {"json",
     "JSON lines: one JSON object per line for each event: the run's start with the number of "
     "cases, each case's start and result (with its time under --report-time, and its output "
     "where it is shown), and the run's end with the counts and the time. Experimental."},
    {"junit",
     "One JUnit XML document, written when the run ends: a test case per case with its time, "
     "its failure and its output. Experimental."},
};

/// The page's text of a --format value; a value without one stops the build.
std::string_view format_text(const Choice& choice) {
  for (const Choice& format : formats) {
    if (format.value == choice.value) return format.help;
  }
  throw std::runtime_error("no REPORT FORMATS text for --format " + std::string(choice.value));
}

/// The entries of the listed options whose experimental column is `experimental`, each as
/// --help shows it: the short spelling first, the help text whole.
void options_list(std::string& out, bool experimental) {
  for (const OptionSpec* spec : listed_options()) {
    if (spec->experimental != experimental) continue;
    std::string tag;
    if (spec->short_name != 0) tag += man::bold(std::string{'-', spec->short_name});
    if (!spec->long_name.empty()) {
      if (!tag.empty()) tag += ", ";
      tag += man::bold("--" + std::string(spec->long_name));
    }
    if (takes_value(*spec)) tag += ' ' + man::italic(spec->placeholder);
    out += ".TP\n" + tag + '\n';
    // A help text whose first line ends in ':' lists values on its other lines, one per
    // line; any other runs on as one paragraph.
    const std::vector<std::string_view> lines = help_lines(spec->help);
    const bool listing = lines.front().ends_with(':');
    std::string text(lines.front());
    for (std::size_t i = 1; !listing && i < lines.size(); ++i) text += ' ' + std::string(lines[i]);
    out += man::paragraph(text) + '\n';
    for (std::size_t i = 1; listing && i < lines.size(); ++i) {
      out += ".br\n" + man::paragraph(lines[i]) + '\n';
    }
  }
}

std::string manual_page(std::string_view date, std::string_view version) {
  std::string out = ".TH \"CLI_PARSE\" 1 \"" + std::string(date) + "\" \"cli_parse " +
                    std::string(version) + "\" \"User Commands\"\n";
  out += ".SH NAME\ncli_parse \\- check the command\\-line model of vesk\n";
  // As --help writes it.
  out += ".SH SYNOPSIS\n" + man::bold("cli_parse") + " [" + man::italic("OPTIONS") + "] [" +
         man::italic("FILTERS") + "...]\n";
  out += ".SH DESCRIPTION\n";
  for (std::size_t i = 0; i < std::size(description); ++i) {
    if (i > 0) out += ".PP\n";
    out += man::paragraph(description[i]) + '\n';
  }
  out += ".SH OPTIONS\n";
  options_list(out, false);
  // Apart, as --help lists them, with the gate told once.
  out += ".SS \"Experimental options\"\n" +
         man::paragraph("They need -Z unstable-options on the command line and TEST_UNSTABLE=1 in "
                        "the environment; without them cli_parse refuses the option and runs "
                        "nothing.") +
         '\n';
  options_list(out, true);
  out += ".SH REPORT FORMATS\n";
  out += man::paragraph("--format chooses how the results are written to standard output:") + '\n';
  for (const OptionSpec* spec : listed_options()) {
    if (spec->long_name != "format") continue;
    for (const Choice& choice : choices(*spec)) {
      out += ".TP\n" + man::bold(choice.value) + '\n' + man::paragraph(format_text(choice)) + '\n';
    }
  }
  out += ".SH ENVIRONMENT\n";
  for (const Variable& variable : environment) {
    out += ".TP\n" + man::bold(variable.name) + '\n' + man::paragraph(variable.help) + '\n';
  }
  out += ".SH EXIT STATUS\n";
  out += ".TP\n" + man::bold("0") + '\n' +
         man::paragraph("Every selected case passed (or the list or help was shown).") + '\n';
  out += ".TP\n" + man::bold("101") + '\n' +
         man::paragraph("A case failed, or an option was refused (the message is written to "
                        "standard error as error: and the reason).") + '\n';
  out += ".SH EXAMPLES\n";
  for (const auto& [command, what] : examples) {
    if (!out.ends_with(".SH EXAMPLES\n")) out += ".PP\n";
    out += man::paragraph(what) + "\n.PP\n.RS\n" + man::bold(command) + "\n.RE\n";
  }
  out += ".SH SEE ALSO\n" + man::bold("vesk") + "(1),\n" + man::bold("vesk-parse") + "(1)\n";
  return out;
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
    bool written = write_out(dir + "/cli_parse.1", manual_page(argv[2], argv[3]));
    written = write_out(dir + "/cli_parse.bash", bash_completion()) && written;
    written = write_out(dir + "/_cli_parse", zsh_completion()) && written;
    written = write_out(dir + "/cli_parse.fish", fish_completion()) && written;
    return written ? 0 : 1;
  } catch (const std::exception& fault) {
    std::fprintf(stderr, "cli_parse-docs: %s\n", fault.what());
  }
  return 1;
}
