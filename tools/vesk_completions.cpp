// vesk-completions: writes vesk's shell completions and manual page, built from the same
// tree every parse builds, and vesk-parse's manual page. `vesk-completions DIR DATE` writes
// DIR/vesk.bash, DIR/_vesk, DIR/vesk.fish, DIR/vesk.1 and DIR/vesk-parse.1 (DATE in the
// footers). Run by the build; exit status 1 when a file cannot be written.

#include <cstdio>
#include <exception>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "args/complete.hpp"
#include "args/error.hpp"
#include "args/help.hpp"
#include "args/man.hpp"
#include "cli/grammar.hpp"
#include "cli/parse.hpp"
#include "cli/render.hpp"
#include "generated_file.hpp"
#include "vesk_parse_usage.hpp"

namespace {

/// The manual page's DESCRIPTION (NAME shows the root's about text).
constexpr std::string_view vesk_description =
    "Through vesk an agent session registers a perch (a listener inbox), polls it, sends "
    "messages to other perches or rings them and waits for the reply, lists and stops "
    "perches, runs long-lived live agents with their saved state, schedules alarms and runs "
    "a health check. The commands that handle hook events and the internal wrappers are "
    "hidden: they parse but are neither listed here nor completed.\n\n"
    "vesk alone and vesk live alone show their help, as do -h or --help after any command "
    "and help followed by command names (vesk help live start).\n\n"
    "This page, the shell completions and the help texts are written from the grammar every "
    "parse uses. vesk-parse shows how vesk reads a command line without acting on it; "
    "cli_parse checks the command-line model.";

/// EXIT STATUS before the statuses of reading the command line.
constexpr std::string_view vesk_exit_status =
    "When vesk reads an accepted command line, the command runs and sets the exit status. "
    "Otherwise:";

/// Command lines of the manual page's EXAMPLES, each with what it does; every one is read by
/// the model before the page is written (see checked_examples).
constexpr args::ManualEntry vesk_examples[] = {
    {"vesk setup alice", "Register a perch with the ID alice, in the default mode, listen."},
    {"vesk poll alice --once",
     "Poll for incoming messages as alice, and exit after delivering one event instead of "
     "streaming."},
    {"vesk send bob --deferred",
     "Send a message to the perch bob for deferred delivery: spooled only, without a TCP "
     "wake; the hooks deliver it."},
    {"vesk live stop --all", "Stop all live agents."},
    {"vesk doctor --fix",
     "Run the diagnostic checks and fix what they find, such as stale perches and registry "
     "entries."},
    {"vesk help live", "Show the help of live: its subcommands and options."},
    {"vesk-parse send bob --deferred",
     "Show how vesk reads a command line, without acting on it (see vesk-parse(1))."},
};

/// The companion pages installed with this one.
constexpr std::string_view vesk_see_also[] = {"cli_parse(1)", "vesk-parse(1)"};

/// `examples` when vesk accepts each command line (or answers it with help); a page must
/// not show a line that vesk refuses, so the build stops instead.
std::span<const args::ManualEntry> checked_examples(std::span<const args::ManualEntry> examples) {
  for (const args::ManualEntry& example : examples) {
    std::vector<std::string_view> words;
    for (std::string_view rest = example.tag; !rest.empty();) {
      const std::size_t space = std::min(rest.find(' '), rest.size());
      words.push_back(rest.substr(0, space));
      rest.remove_prefix(std::min(space + 1, rest.size()));
    }
    const vesk::ParseResult result = vesk::parse_command_line(words);
    const auto* error = std::get_if<args::Error>(&result);
    if (error != nullptr && error->kind != args::ErrorKind::display_help) {
      throw std::runtime_error("vesk refuses the example \"" + std::string(example.tag) +
                               "\": " + error->message);
    }
  }
  return examples;
}

/// The statuses vesk's front end ends with when it runs no command.
struct StatusTags {
  std::string shown = std::to_string(vesk::status_shown);
  std::string failed = std::to_string(vesk::status_write_failed);
  std::string refused = std::to_string(vesk::status_refused);
};

/// The refusals vesk-parse reports, by the kind name it prints.
constexpr std::pair<args::ErrorKind, std::string_view> refusals[] = {
    {args::ErrorKind::unknown_subcommand, "A word where a command was expected names none."},
    {args::ErrorKind::unknown_argument, "An option or a value that the command does not take."},
    {args::ErrorKind::missing_required_argument, "A required argument is missing."},
    {args::ErrorKind::invalid_value, "A value that its argument does not accept."},
    {args::ErrorKind::missing_subcommand, "A group given without one of its commands."},
};

/// Command lines shown with what vesk-parse answers them, computed by the model itself.
constexpr std::string_view examples[][3] = {
    {"send", "t", "--deferred"},
    {"live", "stop", "x"},
    {"setup"},
    {"frobnicate"},
};

/// What vesk-parse writes for `words` after "vesk": the record or the first line of the
/// refusal.
std::string answer(std::span<const std::string_view> words) {
  std::vector<std::string_view> line{"vesk"};
  for (const std::string_view word : words) {
    if (!word.empty()) line.push_back(word);
  }
  const vesk::ParseResult result = vesk::parse_command_line(line);
  if (const auto* cli = std::get_if<vesk::Cli>(&result)) {
    return cli->command ? vesk::render(*cli->command) : std::string();
  }
  const args::Error& error = std::get<args::Error>(result);
  return std::string(args::kind_name(error.kind)) + ": " + error.message;
}

/// vesk-parse's manual page: its synopsis, version, note and statuses from the program's own
/// header, vesk's help text as `vesk-parse --help` shows it, and examples answered by the
/// model.
std::string vesk_parse_page(const args::Tree& tree, std::string_view date) {
  namespace man = args::man;
  std::string out = ".TH \"VESK\\-PARSE\" 1 \"" + std::string(date) + "\" \"vesk\\-parse " +
                    man::escaped(vesk_parse::version) + "\" \"User Commands\"\n";
  out += ".SH NAME\nvesk\\-parse \\- " + man::escaped(vesk_parse::about) + '\n';
  out += ".SH SYNOPSIS\n" + man::bold("vesk-parse") + ' ' + man::escaped("[") +
         man::italic("WORD") + man::escaped("]...") + '\n';
  out += ".SH DESCRIPTION\n" +
         man::paragraph(
             "vesk-parse parses vesk followed by the words exactly as vesk reads its command "
             "line, and acts on nothing: it shows the record of an accepted line on one line of "
             "standard output, the help or version text that vesk would show, or the refusal "
             "that vesk would write, with its kind, its message and the usage line, on "
             "standard error.") +
         "\n.PP\n" +
         man::paragraph("Standard output holds only what vesk would write there, so that it can "
                        "be compared with vesk's own; after vesk's help or version, a line on "
                        "standard error says that they are vesk's.") +
         '\n';
  const std::string version = std::string(vesk_parse::note(true));
  const std::string help = std::string(vesk_parse::note(false));
  out += ".SH OPTIONS\n" +
         man::paragraph("vesk-parse has no options of its own: every word is vesk's, and these "
                        "answer as vesk answers them.") +
         '\n';
  out += ".TP\n" + man::bold("-h") + ", " + man::bold("--help") + '\n' +
         man::paragraph("vesk's help, or the help of the vesk command before it, on standard "
                        "output; then on standard error:") +
         "\n.RS\n.nf\n" + man::escaped(help.substr(0, help.size() - 1)) + "\n.fi\n.RE\n";
  out += ".TP\n" + man::bold("-V") + ", " + man::bold("--version") + '\n' +
         man::paragraph("vesk's version on standard output; then vesk-parse's own on standard "
                        "error:") +
         "\n.RS\n.nf\n" + man::escaped(version.substr(0, version.size() - 1)) + "\n.fi\n.RE\n";
  out += ".SH COMMANDS\n" +
         man::paragraph("The commands are vesk's; vesk-parse --help shows vesk's help:") +
         "\n.PP\n.RS\n.nf\n";
  const std::string text = args::help_text(tree, 0, "vesk");
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string line = man::escaped(std::string_view(text).substr(start, end - start));
    out += line.empty() ? std::string("\\&") : line;
    out += '\n';
    start = end + 1;
  }
  out += ".fi\n.RE\n";
  out += ".SH DIAGNOSTICS\n" +
         man::paragraph("A refusal starts with the kind of error, as one of:") + '\n';
  for (const auto& [kind, meaning] : refusals) {
    out += ".TP\n" + man::bold(args::kind_name(kind)) + '\n' + man::paragraph(meaning) + '\n';
  }
  out += ".SH EXIT STATUS\n";
  for (const auto& [status, meaning] : vesk_parse::exit_statuses) {
    out += ".TP\n" + man::bold(std::to_string(status)) + '\n' + man::paragraph(meaning) + '\n';
  }
  out += ".SH EXAMPLES\n" +
         man::paragraph("Each command line is followed by what vesk-parse writes: the record on "
                        "standard output, or the first line of the refusal on standard error.") +
         '\n';
  for (const auto& words : examples) {
    std::string command = "vesk-parse";
    for (const std::string_view word : words) {
      if (!word.empty()) command += ' ' + std::string(word);
    }
    out += ".PP\n.RS\n.nf\n" + man::bold(command) + '\n' + man::escaped(answer(words)) + "\n.fi\n.RE\n";
  }
  out += ".SH SEE ALSO\n" + man::bold("vesk") + "(1),\n" + man::bold("cli_parse") + "(1)\n";
  return out;
}

/// Writes one generated file; false when it cannot be written.
bool write_out(const std::string& path, const std::string& text) {
  return tools::write_generated("vesk-completions", path, text);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vesk-completions DIR DATE\n");
    return 2;
  }
  try {
    const std::string dir = argv[1];
    const args::Tree tree = vesk::build_command<vesk::Cli>();
    bool written = write_out(dir + "/vesk.bash", args::bash_completion(tree));
    written = write_out(dir + "/_vesk", args::zsh_completion(tree)) && written;
    written = write_out(dir + "/vesk.fish", args::fish_completion(tree)) && written;
    const StatusTags tags;
    const args::ManualEntry statuses[] = {
        {tags.shown, "The help or the version was shown on standard output."},
        {tags.failed, "The help or the version could not be written to standard output."},
        {tags.refused,
         "The command line was refused: the kind of error and its message, then the usage "
         "line, on standard error."},
    };
    const args::ManualInfo manual{.date = argv[2],
                                  .description = vesk_description,
                                  .exit_status = vesk_exit_status,
                                  .exit_statuses = statuses,
                                  .examples = checked_examples(vesk_examples),
                                  .see_also = vesk_see_also};
    written = write_out(dir + "/vesk.1", args::manual_page(tree, manual)) && written;
    written = write_out(dir + "/vesk-parse.1", vesk_parse_page(tree, argv[2])) && written;
    return written ? 0 : 1;
  } catch (const std::exception& fault) {
    std::fprintf(stderr, "vesk-completions: %s\n", fault.what());
  }
  return 1;
}
