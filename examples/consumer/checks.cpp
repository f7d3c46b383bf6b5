// The installed package's entry points called directly: fixed command lines parsed into
// records or errors, help texts and completions from the grammar's tree. Exit status 0 when
// every check agrees.

#include <cstdio>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <vesk/args/complete.hpp>
#include <vesk/args/error.hpp>
#include <vesk/args/help.hpp>
#include <vesk/cli/grammar.hpp>
#include <vesk/cli/parse.hpp>
#include <vesk/cli/render.hpp>

namespace {

int failures = 0;

void expect(bool ok, std::string_view what) {
  if (!ok) {
    std::fprintf(stderr, "FAILED: %.*s\n", static_cast<int>(what.size()), what.data());
    ++failures;
  }
}

vesk::ParseResult parse(std::vector<std::string_view> words) {
  return vesk::parse_command_line(words);
}

}  // namespace

int main() {
  // An accepted line: a Send record with its fields, rendered on one line.
  vesk::ParseResult sent = parse({"vesk", "send", "t", "--reply-to", "alice", "--deferred"});
  const auto* cli = std::get_if<vesk::Cli>(&sent);
  expect(cli && cli->command, "send parses");
  if (cli && cli->command) {
    const auto* send = std::get_if<vesk::cmd::Send>(&cli->command->value);
    expect(send && send->target == "t" && send->reply_to == "alice" && send->deferred,
           "send record fields");
    const std::string line = vesk::render(*cli->command);
    std::printf("%s\n", line.c_str());
    expect(line.starts_with("Send { target: \"t\""), "send rendering");
  }

  // A hidden alias still parses to the command it names.
  vesk::ParseResult alias = parse({"vesk", "deliver", "t"});
  const auto* aliased = std::get_if<vesk::Cli>(&alias);
  expect(aliased && aliased->command &&
             std::holds_alternative<vesk::cmd::Send>(aliased->command->value),
         "deliver selects send");

  // A refused line: an error value of its kind, with usage lines.
  vesk::ParseResult refused = parse({"vesk", "frobnicate"});
  const auto* error = std::get_if<args::Error>(&refused);
  expect(error && error->kind == args::ErrorKind::unknown_subcommand, "unknown subcommand");
  expect(error && !error->usage.empty(), "usage lines");
  if (error) std::printf("%s: %s\n", args::kind_name(error->kind).data(), error->message.c_str());

  // Help as the parse returns it, and as the grammar's tree renders it for any command.
  vesk::ParseResult help = parse({"vesk", "--help"});
  const auto* shown = std::get_if<args::Error>(&help);
  expect(shown && shown->kind == args::ErrorKind::display_help, "help request");
  const args::Tree tree = vesk::build_command<vesk::Cli>();
  const std::string text = args::help_text(tree, 0, "vesk");
  expect(shown && shown->message == text, "help text from the tree");
  expect(text.find("new-alarm") != std::string::npos, "help lists new-alarm");

  // The same tree gives the completions a "vesk completions bash" command would print.
  const std::string bash = args::bash_completion(tree);
  expect(bash.find("complete -F _vesk vesk") != std::string::npos, "bash completion");

  std::printf("%s\n", failures == 0 ? "consumer: all checks passed" : "consumer: checks failed");
  return failures == 0 ? 0 : 1;
}
