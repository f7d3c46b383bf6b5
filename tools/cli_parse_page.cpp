// cli_parse.1: the options as --help lists them, what the gate guards and what the help's
// fixed words mean here, the report formats, the environment, the exit statuses and examples.

#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "args/man.hpp"
#include "cli_parse_docs.hpp"

namespace cli_parse_docs {
namespace {

namespace man = args::man;

/// An environment variable the runner reads, as ENVIRONMENT tells it.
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

// Each element becomes one paragraph of DESCRIPTION; manual_page puts the .PP between them, so the
// texts carry no markup of their own.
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

// Each row is the command line first and its explanation second; manual_page unpacks the rows in
// that order but prints the explanation above the command.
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

/// A --format value as the page tells it.
struct Format {
  // Compared for equality with the value that choices() cuts out of the help text, so it must be
  // spelled exactly as the help spells it.
  std::string_view value;
  std::string_view help;
  bool experimental;  // refused without -Z unstable-options, as the option checks do
};

/// What each report format looks like, beyond the help's few words.
constexpr Format formats[] = {
    {"pretty",
     "A line per case with its result (ok, FAILED or ignored), then the output of the failed "
     "cases and a summary line with the counts of passed, failed, ignored and filtered-out "
     "cases and the time.",
     false},
    {"terse", "One character per case instead of a line, then the failures and the same summary.",
     false},
    {"json",
     "JSON lines: one JSON object per line for each event: the run's start with the number of "
     "cases, each case's start and result (with its time under --report-time, and its output "
     "where it is shown), and the run's end with the counts and the time.",
     true},
    {"junit",
     "One JUnit XML document, written when the run ends: a test case per case with its time, "
     "its failure and its output.",
     true},
};

/// The page's entry for a --format value; a value without one stops the build.
const Format& format_entry(const Choice& choice) {
  // The returned reference points into the constant `formats` array, so it stays valid after the
  // call.
  for (const Format& format : formats) {
    if (format.value == choice.value) return format;
  }
  // Nothing in this file catches this. It leaves through manual_page to main, which prints the
  // message and returns 1; since main builds the page before its first write, no output file has
  // been touched by then.
  throw std::runtime_error("no REPORT FORMATS text for --format " + std::string(choice.value));
}

/// What --help's fixed words mean in this runner, where they say it loosely.
constexpr std::string_view help_words =
    "The entries above are the texts of --help, whose words are fixed. With --color auto, "
    "the default, cli_parse colours its report when standard output is a terminal and output "
    "is captured, however many workers run the cases; --no-capture or TEST_NOCAPTURE turns "
    "the colours off. --format json writes one JSON object per line, not one document (see "
    "REPORT FORMATS). The cases start in the order of the registry, which --list shows and "
    "which is alphabetical, unless they are shuffled.";

/// The entries of the listed options in table order, each as --help shows it: the short
/// spelling first, the help text whole.
void options_list(std::string& out) {
  // Hidden options are already left out by listed_options(), and the pointers lead into the option
  // table itself.
  for (const OptionSpec* spec : listed_options()) {
    std::string tag;
    // The braces matter: they make a string of two characters, while parentheses would pick the
    // constructor taking a count and a character and repeat the letter 45 times, the code of '-'.
    if (spec->short_name != 0) tag += man::bold(std::string{'-', spec->short_name});
    if (!spec->long_name.empty()) {
      // The comma is needed only when a short spelling came before. Short name q with long name
      // quiet gives "-q, --quiet"; an option with a single spelling gets no comma.
      if (!tag.empty()) tag += ", ";
      tag += man::bold("--" + std::string(spec->long_name));
    }
    if (takes_value(*spec)) tag += ' ' + man::italic(spec->placeholder);
    // .TP takes the next input line as the tag, so all spellings and the placeholder have to stay
    // on one line.
    out += ".TP\n" + tag + '\n';
    // A help text whose first line ends in ':' lists values on its other lines, one per
    // line; any other runs on as one paragraph.
    const std::vector<std::string_view> lines = help_lines(spec->help);
    // help_lines returns at least one line even for an empty help text, so front() is valid. The
    // shells' summary() tests the same closing colon, so a change to this convention concerns
    // both.
    const bool listing = lines.front().ends_with(':');
    std::string text(lines.front());
    // `listing` stands in both loop conditions, so at most one of the two loops runs. This one
    // joins the continuation lines with spaces, as help_lines has removed their line ends and
    // indents.
    for (std::size_t i = 1; !listing && i < lines.size(); ++i) text += ' ' + std::string(lines[i]);
    out += man::paragraph(text) + '\n';
    for (std::size_t i = 1; listing && i < lines.size(); ++i) {
      out += ".br\n" + man::paragraph(lines[i]) + '\n';
    }
  }
}

/// The gate told once, then what it guards, one bold item a line between .RS and .RE: the
/// table's experimental options and the experimental formats.
std::string experimental_note() {
  std::vector<std::string> guarded;
  for (const OptionSpec* spec : listed_options()) {
    // The entry is built from the long name alone, so an experimental option needs one to be
    // recognisable here.
    if (spec->experimental) guarded.push_back(man::bold("--" + std::string(spec->long_name)));
  }
  // The formats' flags come from the `formats` array above and not from the option table, so a
  // format that becomes experimental or stops being so has to be changed there too.
  for (const Format& format : formats) {
    if (format.experimental) guarded.push_back(man::bold("--format " + std::string(format.value)));
  }
  std::string out =
      man::paragraph("These options and formats are accepted only with -Z unstable-options on "
                     "the command line and TEST_UNSTABLE=1 in the environment; without them "
                     "cli_parse refuses them and runs nothing:") +
      "\n.PP\n.RS\n";
  for (std::size_t i = 0; i < guarded.size(); ++i) {
    // Every item but the last ends in a comma, the last in a full stop: three items end in ",",
    // "," and ".".
    out += guarded[i] + (i + 1 < guarded.size() ? ",\n" : ".\n");
  }
  return out + ".RE\n";
}

}  // namespace

// Builds the whole page in memory and writes no file. `date` and `version` go unescaped into
// quoted .TH arguments, so neither may contain a double quote.
std::string manual_page(std::string_view date, std::string_view version) {
  std::string out = ".TH \"CLI_PARSE\" 1 \"" + std::string(date) + "\" \"cli_parse " +
                    std::string(version) + "\" \"User Commands\"\n";
  // The form "name \- description" on one line is what whatis and apropos index.
  out += ".SH NAME\ncli_parse \\- check the command\\-line model of vesk\n";
  // As --help writes it.
  out += ".SH SYNOPSIS\n" + man::bold("cli_parse") + " [" + man::italic("OPTIONS") + "] [" +
         man::italic("FILTERS") + "...]\n";
  out += ".SH DESCRIPTION\n";
  for (std::size_t i = 0; i < std::size(description); ++i) {
    // A section heading already starts a paragraph, so .PP is written only between paragraphs.
    if (i > 0) out += ".PP\n";
    out += man::paragraph(description[i]) + '\n';
  }
  out += ".SH OPTIONS\n";
  options_list(out);
  out += ".SS \"Experimental options\"\n" + experimental_note();
  out += ".SS \"What the help's words mean\"\n" + man::paragraph(help_words) + '\n';
  out += ".SH REPORT FORMATS\n";
  out += man::paragraph("--format chooses how the results are written to standard output:") + '\n';
  // The entries follow the values in the --format help, in its order. A value added to the help
  // without a text in `formats` makes format_entry throw, while a text whose value the help does
  // not list gets no entry in this section.
  for (const OptionSpec* spec : listed_options()) {
    if (spec->long_name != "format") continue;
    for (const Choice& choice : choices(*spec)) {
      const Format& format = format_entry(choice);
      std::string text(format.help);
      if (format.experimental) text += " Experimental.";
      out += ".TP\n" + man::bold(choice.value) + '\n' + man::paragraph(text) + '\n';
    }
  }
  out += ".SH ENVIRONMENT\n";
  for (const Variable& variable : environment) {
    out += ".TP\n" + man::bold(variable.name) + '\n' + man::paragraph(variable.help) + '\n';
  }
  out += ".SH EXIT STATUS\n";
  // Both statuses are written out by hand here, so they must be kept in step with what the runner
  // returns.
  out += ".TP\n" + man::bold("0") + '\n' +
         man::paragraph("Every selected case passed (or the list or help was shown).") + '\n';
  out += ".TP\n" + man::bold("101") + '\n' +
         man::paragraph("A case failed, or an option was refused (the message is written to "
                        "standard error as error: and the reason).") + '\n';
  out += ".SH EXAMPLES\n";
  for (const auto& [command, what] : examples) {
    // While the heading is still the last thing written, this is the first example and needs no
    // .PP; later ones do, to be set apart from the command before them.
    if (!out.ends_with(".SH EXAMPLES\n")) out += ".PP\n";
    // The explanation comes first, then the command on its own, indented between .RS and .RE.
    out += man::paragraph(what) + "\n.PP\n.RS\n" + man::bold(command) + "\n.RE\n";
  }
  out += ".SH SEE ALSO\n" + man::bold("vesk") + "(1),\n" + man::bold("vesk-parse") + "(1)\n";
  return out;
}

}  // namespace cli_parse_docs
