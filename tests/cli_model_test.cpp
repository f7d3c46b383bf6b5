// The vesk grammar, extraction and parse entry: every subcommand's record, the error kinds
// of the failure tables, number limits, aliases, extraction's moves and messages, tree
// equality, program names, help listings and parallel parses; the front end a main uses.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "args/match.hpp"
#include "args/tree.hpp"
#include "cli/extract.hpp"
#include "cli/front_end.hpp"
#include "cli/grammar.hpp"
#include "cli/parse.hpp"
#include "cli/render.hpp"

namespace {

using args::ErrorKind;
using vesk::Commands;
using vesk::LiveCommands;
namespace cmd = vesk::cmd;
namespace live = vesk::live;
using Words = std::vector<std::string_view>;
using std::nullopt;

// Puts the program name in front, so word lists in the tests leave it out: parse({"poll", "x"})
// hands over {"vesk", "poll", "x"}, and an empty list still hands over {"vesk"}. The list is taken
// by value because it is changed here; its views keep pointing at the caller's characters, which
// must outlive the call.
vesk::ParseResult parse(Words words, std::string_view program = "vesk") {
  words.insert(words.begin(), program);
  return vesk::parse_command_line(words);
}

// Flattens either outcome into one string, used both in failure messages and as a value to
// compare. An error becomes its kind name, a colon and its message; its usage text is left out, so
// two errors that differ in usage alone look the same here.
std::string show(const vesk::ParseResult& result) {
  if (const auto* error = std::get_if<args::Error>(&result)) {
    return std::string(args::kind_name(error->kind)) + ": " + error->message;
  }
  const vesk::Cli& cli = std::get<vesk::Cli>(result);
  // An accepted line may carry no command, so the optional is tested before it is dereferenced for
  // rendering.
  return cli.command ? vesk::render(*cli.command) : "no command";
}

// Wraps a live variant in the layers a real parse yields: LiveCommands, then cmd::Live, then
// Commands. Rows for live subcommands can then be compared as whole top-level records, which
// checks the nesting along with the fields.
Commands in_live(LiveCommands::Variant variant) {
  return Commands{cmd::Live{LiveCommands{std::move(variant)}}};
}

// Pairs words, without the program name, with the full record they must give. Since whole records
// are compared, defaults count too: {"poll", "myid"} must yield the mode "listen" and the number
// 500 although neither was typed.
struct RecordCase {
  Words words;
  Commands expected;
};

// The accepted lines shared by the record test, the coverage test and the parallel test. The table
// is a function-local static, built once on the first call and handed out as const, so several
// threads can read it at the same time.
const std::vector<RecordCase>& record_cases() {
  // Rows cover spellings as well as commands: "--timeout=0" may stand before the positional, "+30"
  // reads as 30, and "-m done", "-mdone" and "-m=done" all give "done". The largest accepted
  // numbers, 4294967295 and 18446744073709551615, have their counterparts one higher among the
  // invalid_value rows of the error table.
  static const std::vector<RecordCase> cases = {
      {{"setup", "testid"}, {cmd::Setup{"testid", "listen"}}},
      {{"setup", "testid", "wait"}, {cmd::Setup{"testid", "wait"}}},
      {{"poll", "myid"},
       {cmd::Poll{"myid", "listen", false, false, false, 500, nullopt, nullopt, false}}},
      {{"poll", "myid", "listen", "--setup", "--live", "--psyche"},
       {cmd::Poll{"myid", "listen", true, true, true, 500, nullopt, nullopt, false}}},
      {{"poll", "myid", "--session-id", "abc-123-uuid"},
       {cmd::Poll{"myid", "listen", false, false, false, 500, "abc-123-uuid", nullopt, false}}},
      {{"poll", "--timeout=0", "myid", "--pulse-interval", "+30", "--once", "wait"},
       {cmd::Poll{"myid", "wait", false, false, false, 0, nullopt, 30, true}}},
      {{"send", "target"}, {cmd::Send{"target", nullopt, nullopt, false}}},
      {{"send", "target", "--reply-to", "myid"}, {cmd::Send{"target", nullopt, "myid", false}}},
      {{"send", "target", "from", "--deferred"}, {cmd::Send{"target", "from", nullopt, true}}},
      // A lone "-" is an ordinary value; after "--" a further "--" is one too.
      {{"send", "-"}, {cmd::Send{"-", nullopt, nullopt, false}}},
      {{"send", "--", "--", "x"}, {cmd::Send{"--", "x", nullopt, false}}},
      {{"ring", "target", "from"}, {cmd::Ring{"target", "from"}}},
      {{"ring", "target"}, {cmd::Ring{"target", nullopt}}},
      {{"list"}, {cmd::List{false}}},
      {{"list", "--online"}, {cmd::List{true}}},
      {{"whoami"}, {cmd::Whoami{}}},
      {{"stop", "--all"}, {cmd::Stop{nullopt, true}}},
      {{"stop"}, {cmd::Stop{nullopt, false}}},
      {{"stop", "myid"}, {cmd::Stop{"myid", false}}},
      {{"cleanup-session"}, {cmd::CleanupSession{nullopt}}},
      {{"cleanup-session", "sess123"}, {cmd::CleanupSession{"sess123"}}},
      {{"gsd-setup"}, {cmd::GsdSetup{}}},
      {{"reboot"}, {cmd::Reboot{nullopt}}},
      {{"reboot", "myid"}, {cmd::Reboot{"myid"}}},
      {{"signoff", "myid"}, {cmd::Signoff{"myid", nullopt}}},
      {{"stash", "myid", "has_psyche"}, {cmd::Stash{"myid", "has_psyche"}}},
      {{"reply", "sender", "myid"}, {cmd::Reply{"sender", "myid"}}},
      {{"session-resume"}, {cmd::SessionResume{}}},
      {{"plugin-session-start"}, {cmd::PluginSessionStart{}}},
      {{"new-alarm", "me", "5m"}, {cmd::NewAlarm{"me", "5m", nullopt, {}}}},
      {{"new-alarm", "me", "5m", "-"}, {cmd::NewAlarm{"me", "5m", nullopt, {"-"}}}},
      {{"new-alarm", "me", "5m", "--message-file", "body.txt", "wake", "up"},
       {cmd::NewAlarm{"me", "5m", "body.txt", {"wake", "up"}}}},
      // Once the message list has begun, an option is just two more words of it.
      {{"new-alarm", "me", "5m", "wake", "--message-file", "body.txt", "-x"},
       {cmd::NewAlarm{"me", "5m", nullopt, {"wake", "--message-file", "body.txt", "-x"}}}},
      {{"hook-subagent-start"}, {cmd::HookSubagentStart{}}},
      {{"hook-subagent-stop"}, {cmd::HookSubagentStop{}}},
      {{"list-working"}, {cmd::ListWorking{nullopt}}},
      {{"list-working", "me"}, {cmd::ListWorking{"me"}}},
      {{"_psyche-wrapper", "me", "60", "4294967295", "sess"},
       {cmd::PsycheWrapper{"me", 60, 4294967295u, "sess"}}},
      {{"_spine-wrapper", "s", "t"}, {cmd::SpineWrapper{"s", "t"}}},
      {{"_touch-wrapper", "s", "t"}, {cmd::TouchWrapper{"s", "t"}}},
      {{"hook-check"}, {cmd::HookCheck{}}},
      {{"hook-idle"}, {cmd::HookIdle{}}},
      {{"hook-prompt"}, {cmd::HookPrompt{}}},
      {{"doctor"}, {cmd::Doctor{false}}},
      {{"doctor", "--fix"}, {cmd::Doctor{true}}},
      {{"_echo-commune", "uuid", "me", ""}, {cmd::EchoCommune{"uuid", "me", ""}}},
      {{"live", "start", "waffle"}, in_live(live::Start{"waffle", nullopt})},
      {{"live", "start", "waffle", "--period", "600"}, in_live(live::Start{"waffle", 600})},
      {{"live", "start", "--period", "600", "waffle"}, in_live(live::Start{"waffle", 600})},
      {{"live", "stop", "myid"}, in_live(live::Stop{"myid", false})},
      {{"live", "stop", "--all"}, in_live(live::Stop{nullopt, true})},
      {{"live", "stop", "myid", "--all"}, in_live(live::Stop{"myid", true})},
      {{"live", "stop"}, in_live(live::Stop{nullopt, false})},
      {{"live", "list"}, in_live(live::List{})},
      {{"live", "commune"}, in_live(live::Commune{nullopt})},
      {{"live", "commune", "selfid"}, in_live(live::Commune{"selfid"})},
      {{"live", "pulse-wait", "120"}, in_live(live::PulseWait{120})},
      {{"live", "pulse-wait", "18446744073709551615"},
       in_live(live::PulseWait{std::numeric_limits<std::uint64_t>::max()})},
      {{"live", "list-psyches"}, in_live(live::ListPsyches{})},
      {{"live", "context-save", "selfid", "summary", "text"},
       in_live(live::ContextSave{"selfid", {"summary", "text"}})},
      {{"live", "context-save", "selfid"}, in_live(live::ContextSave{"selfid", {}})},
      {{"live", "context-save", "selfid", "done", "-x"},
       in_live(live::ContextSave{"selfid", {"done", "-x"}})},
      {{"live", "psyche-download"}, in_live(live::PsycheDownload{nullopt})},
      {{"live", "psyche-download", "selfid"}, in_live(live::PsycheDownload{"selfid"})},
      {{"live", "clear-psyche", "selfid"}, in_live(live::ClearPsyche{"selfid"})},
      {{"live", "revive", "myid", "--period", "300"}, in_live(live::Revive{"myid", 300})},
      {{"live", "boot-spine", "spine"}, in_live(live::BootSpine{"spine"})},
      {{"live", "signoff", "myid"}, in_live(live::Signoff{"myid", nullopt, nullopt})},
      {{"live", "signoff", "myid", "has_psyche", "--message", "done"},
       in_live(live::Signoff{"myid", "has_psyche", "done"})},
      {{"live", "signoff", "myid", "--message=done"},
       in_live(live::Signoff{"myid", nullopt, "done"})},
      {{"live", "signoff", "-m", "done", "myid"}, in_live(live::Signoff{"myid", nullopt, "done"})},
      {{"live", "signoff", "myid", "-mdone"}, in_live(live::Signoff{"myid", nullopt, "done"})},
      {{"live", "signoff", "myid", "-m=done"}, in_live(live::Signoff{"myid", nullopt, "done"})},
      {{"live", "amend-signoff", "brackle", "extra", "work", "done"},
       in_live(live::AmendSignoff{"brackle", {"extra", "work", "done"}})},
      {{"live", "amend-signoff", "brackle", "extra", "-m", "x"},
       in_live(live::AmendSignoff{"brackle", {"extra", "-m", "x"}})},
      {{"live", "fork", "myid", "waffle"}, in_live(live::Fork{"myid", "waffle", nullopt})},
      {{"live", "fork", "myid", "--period", "5", "waffle"},
       in_live(live::Fork{"myid", "waffle", 5})},
      {{"live", "pick-spec"}, in_live(live::PickSpec{nullopt})},
      {{"live", "pick-spec", "--resolve", "waffle"}, in_live(live::PickSpec{"waffle"})},
  };
  return cases;
}

// Checks one row in a function of its own because a failing ASSERT returns from the enclosing
// function alone: the caller's loop then goes on to the next row instead of ending the test.
void expect_record(const Words& words, const Commands& expected) {
  SCOPED_TRACE(testing::PrintToString(words));
  const vesk::ParseResult result = parse(words);
  const auto* cli = std::get_if<vesk::Cli>(&result);
  // Must be fatal: the comparison below dereferences both the Cli pointer and its optional
  // command. On a refused line, show prints the error's kind and message.
  ASSERT_TRUE(cli && cli->command) << show(result);
  // The typed records decide the result; both sides are rendered just to make a mismatch readable.
  EXPECT_EQ(*cli->command, expected)
      << "got " << show(result) << "\nwant " << vesk::render(expected);
}

TEST(VeskRecords, EverySubcommandParsesToItsRecord) {
  for (const RecordCase& c : record_cases()) expect_record(c.words, c.expected);
}

// Keeps one flag per variant alternative and sets it when a row's expected record holds that
// alternative. The sizes come from the variant types, so an alternative added without a row fails
// here under its index.
TEST(VeskRecords, EverySubcommandIsCovered) {
  // Guards the table above: all 28 top-level and 15 live variants occur in it.
  std::vector<bool> top(std::variant_size_v<Commands::Variant>);
  std::vector<bool> nested(std::variant_size_v<LiveCommands::Variant>);
  for (const RecordCase& c : record_cases()) {
    top[c.expected.value.index()] = true;
    // A live row counts twice: its outer record marks cmd::Live and its inner one marks the live
    // alternative. A single live row would satisfy the outer flag, so gaps among the live commands
    // show up just in the nested list.
    if (const auto* l = std::get_if<cmd::Live>(&c.expected.value)) {
      nested[l->command.value.index()] = true;
    }
  }
  // EXPECT lets the loop run on, so one run reports all uncovered alternatives. The number printed
  // is the position in the variant's declaration, counted from 0.
  for (std::size_t i = 0; i < top.size(); ++i) EXPECT_TRUE(top[i]) << "Commands variant " << i;
  for (std::size_t i = 0; i < nested.size(); ++i) {
    EXPECT_TRUE(nested[i]) << "LiveCommands variant " << i;
  }
}

// Compares two parses with each other rather than with a written-out record; what "send" and
// "ring" themselves yield is pinned by the record table.
TEST(VeskRecords, AliasesAndProgramPathsParseLikeThePrimary) {
  const std::pair<Words, Words> same[] = {
      {{"deliver", "target", "from"}, {"send", "target", "from"}},
      {{"ask", "target"}, {"ring", "target"}},
      {{"deliver", "t", "--deferred", "--reply-to", "r"},
       {"send", "t", "--deferred", "--reply-to", "r"}},
  };
  for (const auto& [alias, primary] : same) {
    // Compared as text first, because that works for errors too and prints a readable difference.
    EXPECT_EQ(show(parse(alias)), show(parse(primary)));
    // If both spellings were refused alike, the text comparison would still pass. std::get throws
    // on an error, so this line turns such a pair into a failure, and it compares the complete Cli
    // values.
    EXPECT_EQ(std::get<vesk::Cli>(parse(alias)), std::get<vesk::Cli>(parse(primary)));
  }
  // The first word may be a path or another name for the program. It may influence texts such as
  // the usage line, but not the record.
  EXPECT_EQ(std::get<vesk::Cli>(parse({"poll", "x"}, "/usr/local/bin/vesk")),
            std::get<vesk::Cli>(parse({"poll", "x"})));
  EXPECT_EQ(std::get<vesk::Cli>(parse({"live", "list"}, "./vesk")),
            std::get<vesk::Cli>(parse({"live", "list"})));
}

// Pins the kind of error for each refused or help-giving line and leaves the wording to the next
// test. Help and version requests come back as errors too, so a caller has to look at the kind to
// tell them from real refusals.
TEST(VeskErrors, KindsOfTheFailureTables) {
  struct Case {
    Words words;
    ErrorKind kind;
  };
  // Some neighbouring rows mark boundaries. The version flag is answered at the root but is an
  // unknown argument after "setup x" or "live". "deliver" is an alias at the top level, hence
  // unknown below "live". In "live signoff -m bye" the word "bye" is the option's value and does
  // not fill the missing ID. 4294967296 and 18446744073709551616 are one past the largest 32-bit
  // and 64-bit unsigned values.
  const std::vector<Case> cases = {
      {{}, ErrorKind::display_help},
      {{"--help"}, ErrorKind::display_help},
      {{"help"}, ErrorKind::display_help},
      {{"help", "live", "stop"}, ErrorKind::display_help},
      {{"live"}, ErrorKind::display_help},
      {{"live", "help"}, ErrorKind::display_help},
      {{"live", "--help"}, ErrorKind::display_help},
      {{"setup", "--help"}, ErrorKind::display_help},
      {{"live", "fork", "-h"}, ErrorKind::display_help},
      {{"_psyche-wrapper", "--help"}, ErrorKind::display_help},
      {{"-V"}, ErrorKind::display_version},
      {{"--version"}, ErrorKind::display_version},
      {{"setup", "x", "--version"}, ErrorKind::unknown_argument},
      {{"live", "-V"}, ErrorKind::unknown_argument},
      {{"foobar"}, ErrorKind::unknown_subcommand},
      {{"Setup"}, ErrorKind::unknown_subcommand},
      {{"live", "foo"}, ErrorKind::unknown_subcommand},
      {{"live", "deliver"}, ErrorKind::unknown_subcommand},
      {{"setup"}, ErrorKind::missing_required_argument},
      {{"poll"}, ErrorKind::missing_required_argument},
      {{"send"}, ErrorKind::missing_required_argument},
      {{"ring"}, ErrorKind::missing_required_argument},
      {{"signoff"}, ErrorKind::missing_required_argument},
      {{"stash"}, ErrorKind::missing_required_argument},
      {{"reply"}, ErrorKind::missing_required_argument},
      {{"new-alarm", "me"}, ErrorKind::missing_required_argument},
      {{"_psyche-wrapper", "me", "1", "2"}, ErrorKind::missing_required_argument},
      {{"_spine-wrapper", "s"}, ErrorKind::missing_required_argument},
      {{"_touch-wrapper"}, ErrorKind::missing_required_argument},
      {{"_echo-commune", "a", "b"}, ErrorKind::missing_required_argument},
      {{"live", "start"}, ErrorKind::missing_required_argument},
      {{"live", "revive", "--period", "5"}, ErrorKind::missing_required_argument},
      {{"live", "boot-spine"}, ErrorKind::missing_required_argument},
      {{"live", "signoff", "-m", "bye"}, ErrorKind::missing_required_argument},
      {{"live", "context-save"}, ErrorKind::missing_required_argument},
      {{"live", "amend-signoff"}, ErrorKind::missing_required_argument},
      {{"live", "fork", "myid"}, ErrorKind::missing_required_argument},
      {{"live", "pulse-wait"}, ErrorKind::missing_required_argument},
      {{"poll", "x", "--timeout", "abc"}, ErrorKind::invalid_value},
      {{"poll", "x", "--timeout", "18446744073709551616"}, ErrorKind::invalid_value},
      {{"poll", "x", "--pulse-interval=-1"}, ErrorKind::invalid_value},
      {{"poll", "x", "--session-id"}, ErrorKind::invalid_value},
      {{"new-alarm", "me", "5m", "--message-file", ""}, ErrorKind::invalid_value},
      {{"_psyche-wrapper", "me", "soon", "1", "s"}, ErrorKind::invalid_value},
      {{"_psyche-wrapper", "me", "1", "4294967296", "s"}, ErrorKind::invalid_value},
      {{"live", "pulse-wait", "abc"}, ErrorKind::invalid_value},
      {{"live", "pulse-wait", "18446744073709551616"}, ErrorKind::invalid_value},
      {{"live", "start", "x", "--period", "1x"}, ErrorKind::invalid_value},
      {{"live", "stop", "--all=yes"}, ErrorKind::invalid_value},
      {{"setup", "a", "b", "c"}, ErrorKind::unknown_argument},
      {{"poll", "a", "b", "c"}, ErrorKind::unknown_argument},
      {{"send", "a", "b", "c"}, ErrorKind::unknown_argument},
      {{"ring", "a", "b", "c"}, ErrorKind::unknown_argument},
      {{"signoff", "a", "b", "c"}, ErrorKind::unknown_argument},
      {{"stash", "a", "b", "c"}, ErrorKind::unknown_argument},
      {{"reply", "a", "b", "c"}, ErrorKind::unknown_argument},
      {{"whoami", "x"}, ErrorKind::unknown_argument},
      {{"gsd-setup", "x"}, ErrorKind::unknown_argument},
      {{"session-resume", "x"}, ErrorKind::unknown_argument},
      {{"plugin-session-start", "x"}, ErrorKind::unknown_argument},
      {{"list", "x"}, ErrorKind::unknown_argument},
      {{"doctor", "x"}, ErrorKind::unknown_argument},
      {{"hook-subagent-start", "x"}, ErrorKind::unknown_argument},
      {{"hook-subagent-stop", "x"}, ErrorKind::unknown_argument},
      {{"hook-check", "x"}, ErrorKind::unknown_argument},
      {{"hook-idle", "x"}, ErrorKind::unknown_argument},
      {{"hook-prompt", "x"}, ErrorKind::unknown_argument},
      {{"_spine-wrapper", "a", "b", "c"}, ErrorKind::unknown_argument},
      {{"_echo-commune", "a", "b", "c", "d"}, ErrorKind::unknown_argument},
      {{"list", "--bogus"}, ErrorKind::unknown_argument},
      {{"send", "t", "--reply-to", "a", "--reply-to", "b"}, ErrorKind::unknown_argument},
      {{"live", "start", "waffle", "myid"}, ErrorKind::unknown_argument},
      {{"live", "list", "myid"}, ErrorKind::unknown_argument},
      {{"live", "list-psyches", "x"}, ErrorKind::unknown_argument},
      {{"live", "stop", "myid", "waffle"}, ErrorKind::unknown_argument},
      {{"live", "stop", "--period", "600"}, ErrorKind::unknown_argument},
      {{"live", "commune", "-m", "x"}, ErrorKind::unknown_argument},
      {{"--", "setup", "x"}, ErrorKind::unknown_argument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    const vesk::ParseResult result = parse(c.words);
    const auto* error = std::get_if<args::Error>(&result);
    // This ASSERT stands in the test body itself, so the first line that is wrongly accepted ends
    // the test and the later rows are not tried.
    ASSERT_TRUE(error) << show(result);
    EXPECT_EQ(error->kind, c.kind) << error->message;
  }
}

// Long texts are checked by their beginning: rfind(text, 0) can match at index 0 alone, so a
// result of 0 means "starts with text". Lines further down may change without touching these
// checks; the golden test below compares the help texts in full.
TEST(VeskErrors, HelpVersionAndUsageTexts) {
  // Throws std::bad_variant_access if the line is accepted, which gtest reports as a failure. The
  // error is returned by value, so it outlives the temporary parse result it is taken from.
  const auto error_of = [](Words words, std::string_view program = "vesk") {
    return std::get<args::Error>(parse(std::move(words), program));
  };
  // Compared in full: the message ends without a newline. The version row in the ReadCommandLine
  // test expects one, so it is added when the text is written out.
  EXPECT_EQ(error_of({"-V"}).message, "vesk 1.9.11");
  EXPECT_EQ(error_of({}).message.rfind(
                "Devivor vesk messaging for Claude Code\n\nUsage: vesk [COMMAND]\n", 0),
            0u);
  EXPECT_EQ(
      error_of({"live"}).message.rfind("Live agent subcommands\n\nUsage: vesk live <COMMAND>", 0),
      0u);
  // A refusal carries the usage in a field of its own, whereas a help request has it inside the
  // message, below the about line. Required arguments appear in angle brackets, optional ones in
  // square brackets.
  EXPECT_EQ(error_of({"setup"}).usage.rfind("Usage: vesk setup <ID> [MODE]", 0), 0u);
  // "help" followed by a command path describes the command at its end, and the usage line shows
  // the whole path, here "vesk live signoff".
  EXPECT_EQ(error_of({"help", "live", "signoff"})
                .message.rfind(
                    "Graceful signoff with INIT_SIGNOFF\n\nUsage: vesk live signoff [OPTIONS] <ID> "
                    "[HAS_PSYCHE]",
                    0),
            0u);
  // Searched for anywhere in the text, since other lines come before it. The spaces between the
  // columns belong to the expected string, so a change of alignment fails as well.
  EXPECT_NE(error_of({"live", "signoff", "-h"})
                .message.find("  -m, --message <MESSAGE>  Optional final commune message "
                              "bundled with signoff"),
            std::string::npos);
  EXPECT_NE(error_of({"live", "fork", "--help"})
                .message.find("  <SRC>     Source agent ID \u2014 must have an existing context "
                              "file in psyches/tracked/"),
            std::string::npos);
  // The usage names the last component of the program path: "/opt/tools/vesk-dev" becomes
  // "vesk-dev".
  EXPECT_EQ(error_of({"poll"}, "/opt/tools/vesk-dev").usage.rfind("Usage: vesk-dev poll", 0), 0u);
  // The bytes FF and FE cannot occur in valid UTF-8. For such a file name the usage falls back to
  // "vesk" instead of repeating the bytes.
  EXPECT_EQ(error_of({"poll"}, "/opt/\xFF\xFE").usage.rfind("Usage: vesk poll", 0), 0u);
  // A near miss is answered with a suggestion inside the message. For options, as in the check
  // below, the suggestion includes the leading dashes.
  EXPECT_NE(error_of({"pol"}).message.find("did you mean 'poll'?"), std::string::npos);
  EXPECT_NE(error_of({"poll", "x", "--sesion-id", "y"}).message.find("'--session-id'"),
            std::string::npos);
  // Hidden commands are not offered as suggestions.
  EXPECT_EQ(error_of({"_psyche-wraper"}).message.find("did you mean"), std::string::npos);
}

/// The first words of the lines in the "Commands:" section of a help text.
std::vector<std::string> listed_commands(const std::string& help) {
  std::vector<std::string> names;
  // The newline in front ties the match to a heading on a line of its own. Without such a heading
  // the result is an empty list, which the comparisons in the test then report.
  std::size_t at = help.find("\nCommands:\n");
  if (at == std::string::npos) return names;
  // 11 is the length of the heading as searched for: nine characters of "Commands:" and the two
  // newlines around it. The position is now the start of the first entry.
  at += 11;
  // An entry is a line indented by two spaces, so a blank line or the next heading ends the
  // section. The bound is checked first because compare throws when the position lies beyond the
  // end of the text.
  while (at < help.size() && help.compare(at, 2, "  ") == 0) {
    // The name runs from behind the indentation to the next space. For a line starting "  poll "
    // at position 0, the space is found at 6 and substr(2, 4) gives "poll".
    const std::size_t end = help.find(' ', at + 2);
    names.push_back(help.substr(at + 2, end - at - 2));
    at = help.find('\n', at);
    // Tested before the increment: npos plus one wraps to 0, which would start the scan again at
    // the top of the text.
    if (at == std::string::npos) break;
    ++at;
  }
  return names;
}

// Twelve of the 28 top-level commands are hidden and must be absent, among them "signoff",
// "stash", "reply" and those starting with "hook-" or an underscore. The aliases "deliver" and
// "ask" are not listed either, while "help", which has no record, comes last.
TEST(VeskErrors, HelpListsVisibleSubcommandsInOrder) {
  const std::string root_help = std::get<args::Error>(parse({"--help"})).message;
  EXPECT_EQ(listed_commands(root_help),
            (std::vector<std::string>{"setup", "poll", "send", "ring", "list", "whoami", "stop",
                                      "cleanup-session", "gsd-setup", "reboot", "session-resume",
                                      "plugin-session-start", "live", "new-alarm", "list-working",
                                      "doctor", "help"}));
  // "live" without a subcommand answers with its help, so no "--help" is needed. All 15 live
  // commands are visible, followed by "help".
  const std::string live_help = std::get<args::Error>(parse({"live"})).message;
  EXPECT_EQ(listed_commands(live_help),
            (std::vector<std::string>{"start", "stop", "list", "commune", "pulse-wait",
                                      "list-psyches", "context-save", "psyche-download",
                                      "clear-psyche", "revive", "boot-spine", "signoff",
                                      "amend-signoff", "fork", "pick-spec", "help"}));
}

// --- Extraction on hand-made trees, for results the vesk grammar itself never yields ---

constexpr args::Arg poll_without_default[] = {
    {.id = "id", .placeholder = "ID", .kind = args::ValueKind::text, .required = true},
    {.id = "mode", .placeholder = "MODE", .kind = args::ValueKind::text},
};
// Declares "online" as a text positional, while the List record holds it as a true-or-false value.
// "list yes" therefore matches this tree, and the disagreement appears when the record is
// extracted.
constexpr args::Arg list_online_as_text[] = {
    {.id = "online", .placeholder = "ONLINE", .kind = args::ValueKind::text},
};

/// A root "vesk" with plain subcommands `names` (no arguments unless given) and a "live"
/// without subcommand requirement; `words` are matched against it.
args::Matches match_custom(Words words, std::span<const args::Arg> poll_args = {},
                           std::span<const args::Arg> list_args = {}) {
  // Creating a command and attaching it are separate steps: new_command makes the node and
  // subcommand links it below its parent. A command that is created but not attached is no child
  // of the root, which the stepwise test further down makes use of.
  args::Tree tree("vesk");
  args::Command root = tree.root();
  for (std::string_view name : {"bogus", "doctor", "live"}) {
    args::Command c = root.new_command(name);
    if (name == "live") {
      // Gives "live" a subcommand that extraction does not know. As nothing here marks a
      // subcommand as required, "live" alone matches too, where the vesk grammar would answer with
      // help.
      args::Command nap = c.new_command("nap");
      c.subcommand(nap);
    }
    root.subcommand(c);
  }
  root.subcommand(root.new_command("poll").args(poll_args));
  root.subcommand(root.new_command("list").args(list_args));
  words.insert(words.begin(), "vesk");
  args::MatchOutcome outcome = args::match(tree, words);
  // Words that do not match the hand-made tree are a mistake in the test's own setup. Throwing
  // keeps them apart from the extraction errors the tests look for.
  if (auto* error = std::get_if<args::Error>(&outcome)) throw std::runtime_error(error->message);
  // std::get on a named variant gives an lvalue, so the explicit move is what lets the matches
  // leave the local variant without a copy.
  return std::move(std::get<args::Matches>(outcome));
}

// Unwraps an expected error and throws if extraction succeeded, so a test cannot carry on with a
// result of the wrong kind.
args::Error extraction_error(vesk::Extracted<Commands> extracted) {
  if (!std::holds_alternative<args::Error>(extracted)) throw std::runtime_error("no error");
  return std::get<args::Error>(std::move(extracted));
}

TEST(VeskExtraction, RootWithoutKnownSubcommandGivesNoCommand) {
  // Covers a root with no subcommand at all and one whose subcommand extraction does not know.
  // extract_cli accepts both and leaves the command empty; extract_commands, in the next test,
  // refuses the same two inputs.
  for (const Words& words : {Words{}, Words{"bogus"}}) {
    args::Matches root = match_custom(words);
    const vesk::Extracted<vesk::Cli> cli = vesk::extract_cli(root);
    ASSERT_TRUE(std::holds_alternative<vesk::Cli>(cli));
    EXPECT_FALSE(std::get<vesk::Cli>(cli).command);
  }
}

TEST(VeskExtraction, ItsThreeMessages) {
  args::Matches empty = match_custom({});
  const args::Error missing = extraction_error(vesk::extract_commands(empty));
  EXPECT_EQ(missing.kind, ErrorKind::missing_subcommand);
  EXPECT_EQ(missing.message, "a subcommand is required but one was not provided");
  EXPECT_EQ(missing.usage, "");

  args::Matches bogus = match_custom({"bogus"});
  const args::Error unknown = extraction_error(vesk::extract_commands(bogus));
  EXPECT_EQ(unknown.kind, ErrorKind::unknown_subcommand);
  EXPECT_EQ(unknown.message, "the subcommand 'bogus' wasn't recognized");
  // The subcommand is taken out even when its name is then refused, so after this error the result
  // holds nothing to try again with.
  EXPECT_EQ(bogus.peek_subcommand(), std::nullopt) << "refused, yet still held";

  args::Matches live_alone = match_custom({"live"});
  // Takes the matches of "live" out of the root's result so that the nested extraction can be
  // called directly, without passing through extract_commands.
  args::Matches live_result = std::move(live_alone.take_subcommand()->matches);
  const auto live_missing = vesk::extract_live_commands(live_result);
  ASSERT_TRUE(std::holds_alternative<args::Error>(live_missing));
  EXPECT_EQ(std::get<args::Error>(live_missing).message,
            "a subcommand is required but one was not provided");

  // An error of the nested live extraction becomes the top-level error unchanged.
  args::Matches nap = match_custom({"live", "nap"});
  const args::Error nested = extraction_error(vesk::extract_commands(nap));
  EXPECT_EQ(nested.kind, ErrorKind::unknown_subcommand);
  EXPECT_EQ(nested.message, "the subcommand 'nap' wasn't recognized");

  // The first missing field ends extraction: "id" was taken, "mode" is missing, and the
  // fields after it (which this tree does not declare) are never asked for.
  args::Matches poll = match_custom({"poll", "x"}, poll_without_default);
  const args::Error required = extraction_error(vesk::extract_commands(poll));
  EXPECT_EQ(required.kind, ErrorKind::missing_required_argument);
  EXPECT_EQ(required.message, "the following required argument was not provided: mode");
}

TEST(VeskExtraction, GrammarMismatchIsADefectNotAnInputError) {
  args::Matches doctor = match_custom({"doctor"});  // declares no "fix"
  // The Doctor record needs "fix", which this tree does not declare. No command line can cause or
  // cure that, so it is thrown as std::logic_error instead of being returned as an args::Error.
  EXPECT_THROW(vesk::extract_commands(doctor), std::logic_error);
  args::Matches list = match_custom({"list", "yes"}, {}, list_online_as_text);
  // Here the id exists but has the wrong kind: "yes" was stored as text where extraction expects a
  // flag.
  EXPECT_THROW(vesk::extract_commands(list), std::logic_error);
}

TEST(VeskExtraction, TakesTheSubcommandOutOfTheResult) {
  // Builds the real grammar and matches by hand, because parse_command_line returns just the
  // finished record and this test has to look at the matches before and after extraction.
  const args::Tree tree = vesk::build_command<vesk::Cli>();
  const std::string_view argv[] = {"vesk", "live", "stop", "--all"};
  args::MatchOutcome outcome = args::match(tree, argv);
  // A reference, not a copy: extraction changes the matches in place, and the later checks look at
  // that same object.
  args::Matches& root = std::get<args::Matches>(outcome);
  EXPECT_EQ(root.peek_subcommand(), "live");
  const vesk::Extracted<vesk::Cli> cli = vesk::extract_cli(root);
  ASSERT_TRUE(std::holds_alternative<vesk::Cli>(cli));
  EXPECT_EQ(std::get<vesk::Cli>(cli).command, in_live(live::Stop{nullopt, true}));
  // Extraction consumes its input. Peeking and taking now both report that no subcommand is left,
  // so a caller cannot read the matches again afterwards.
  EXPECT_EQ(root.peek_subcommand(), std::nullopt);
  EXPECT_FALSE(root.take_subcommand());
  // Nothing left to extract a second time.
  EXPECT_EQ(extraction_error(vesk::extract_commands(root)).kind, ErrorKind::missing_subcommand);
}

// The list has 28 names, one for each alternative of Commands, hidden ones included.
TEST(VeskExtraction, KnownSubcommandTest) {
  for (std::string_view name : {"setup",
                                "poll",
                                "send",
                                "ring",
                                "list",
                                "whoami",
                                "stop",
                                "cleanup-session",
                                "gsd-setup",
                                "reboot",
                                "signoff",
                                "stash",
                                "reply",
                                "session-resume",
                                "plugin-session-start",
                                "live",
                                "new-alarm",
                                "hook-subagent-start",
                                "hook-subagent-stop",
                                "list-working",
                                "_psyche-wrapper",
                                "_spine-wrapper",
                                "_touch-wrapper",
                                "hook-check",
                                "hook-idle",
                                "hook-prompt",
                                "doctor",
                                "_echo-commune"}) {
    EXPECT_TRUE(vesk::is_known_subcommand(name)) << name;
  }
  using namespace std::string_view_literals;
  // The sv suffix matters for the last word: it keeps the trailing zero byte, giving length 5,
  // whereas a view made from a plain C string would stop at 4 and be the known name "poll". The
  // other words show that the check is exact in case and spacing, and that aliases, "help" and
  // names found just below "live" do not count.
  for (std::string_view name : {"deliver"sv, "ask"sv, "help"sv, "Setup"sv, "setup "sv, ""sv,
                                "start"sv, "live start"sv, "poll\0"sv}) {
    EXPECT_FALSE(vesk::is_known_subcommand(name)) << name;
  }
}

TEST(VeskTree, TwoBuildsAreEqualAndTheGrammarIsWellFormed) {
  const args::Tree first = vesk::build_command<vesk::Cli>();
  EXPECT_EQ(first, vesk::build_command<vesk::Cli>());
  EXPECT_NO_THROW(args::validate(first));
  // The counter-check for the equality above: a single changed about text on the root must make
  // the trees unequal, or a comparison that overlooks such texts would go unnoticed.
  args::Tree changed = vesk::build_command<vesk::Cli>();
  changed.root().about("something else");
  EXPECT_NE(first, changed);
  // Every top-level subcommand is known to extraction, and aliases select real commands.
  for (args::CommandId c = first.command(0).first_child; c != args::no_command;
       c = first.command(c).next_sibling) {
    const args::CommandData& data = first.command(c);
    // An alias is an entry of its own among the root's children and holds the id of the command it
    // stands for. For "deliver" it is therefore the target's name that extraction has to know.
    if (data.alias_of == args::no_command) {
      EXPECT_TRUE(vesk::is_known_subcommand(data.name)) << data.name;
    } else {
      EXPECT_TRUE(vesk::is_known_subcommand(first.command(data.alias_of).name)) << data.name;
    }
  }
}

// A fresh tree copies nodes worked out ahead; a root elsewhere gets them step by step. Both
// give the same commands: here every id of the stepwise tree is one more, past a spare node.
// Every command's help, hidden ones included, against the texts kept in
// tests/golden/vesk_help.txt (UPDATE_GOLDEN=1 writes them again): a help text, a placeholder
// or an about line changed by accident shows here, where the manual page, written from the
// same tables, cannot tell.
TEST(VeskTree, EveryCommandsHelpMatchesItsGolden) {
  const args::Tree tree = vesk::build_command<vesk::Cli>();
  std::string all;
  std::vector<std::string> path;
  // Visits the commands depth first, parents before children. A lambda cannot refer to itself by
  // name, so it receives itself as the first argument.
  const auto walk = [&](const auto& self, args::CommandId id) -> void {
    std::vector<std::string> words = {"vesk"};
    words.insert(words.end(), path.begin(), path.end());
    words.push_back("--help");
    std::string line;
    for (const std::string& word : words) line += (line.empty() ? "" : " ") + word;
    // These views point into the strings of words, which must stay unchanged until the parse
    // result has been used.
    std::vector<std::string_view> views(words.begin(), words.end());
    const vesk::ParseResult result = vesk::parse_command_line(views);
    const auto* error = std::get_if<args::Error>(&result);
    // Each command adds a heading such as "== vesk live fork --help" and its text. A command that
    // gives no error gets "(no help)" instead, so the lapse shows up as a difference from the
    // golden file rather than a crash.
    all += "== " + line + "\n" + (error ? error->message : std::string("(no help)")) + "\n";
    for (args::CommandId c = tree.command(id).first_child; c != args::no_command;
         c = tree.command(c).next_sibling) {
      // Aliases are skipped because they stand for a command that is visited under its own name.
      if (tree.command(c).alias_of != args::no_command) continue;
      // The path holds the names from below the root down to the current command. The push before
      // the descent and the pop after it must stay paired, or the siblings that follow would be
      // asked for under a wrong path.
      path.emplace_back(tree.command(c).name);
      self(self, c);
      path.pop_back();
    }
  };
  walk(walk, 0);
  const auto golden = std::filesystem::path(CLI_PARSE_SOURCE_DIR) / "tests/golden/vesk_help.txt";
  // Setting the variable to any value is enough, since just its presence is tested. The temporary
  // stream is closed at the end of this statement, so the read below already sees the new
  // contents. Binary mode on both sides keeps newlines as they are.
  if (std::getenv("UPDATE_GOLDEN") != nullptr) std::ofstream(golden, std::ios::binary) << all;
  std::ifstream in(golden, std::ios::binary);
  // If the file cannot be opened this reads as an empty string, and the comparison fails.
  const std::string kept{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(all, kept);
}

// Builds the same commands by two routes and compares them node by node. The 46 entries are the
// root, 28 top-level commands, the two aliases "deliver" and "ask", and 15 live commands.
TEST(VeskTree, CopiedNodesEqualTheStepwiseBuild) {
  const args::Tree copied = vesk::build_command<vesk::Cli>();
  args::Tree stepwise("vesk");
  // The spare node takes id 1 and is not attached, so the commands added next start at 2 and no id
  // agrees with the copied tree except the root's 0.
  const args::Command spare = stepwise.root().new_command("spare");
  ASSERT_EQ(spare.id(), 1);
  vesk::add_subcommands<Commands>(stepwise.root());
  // Translates an id of the copied tree into the stepwise one: 1 becomes 2 and 45 becomes 46. The
  // root's id and the no_command marker mean the same in both trees and must not be moved.
  const auto shifted = [](args::CommandId id) {
    return id == args::no_command || id == 0 ? id : static_cast<args::CommandId>(id + 1);
  };
  // The vesk tree holds 46 entries, the root and 45 below it.
  for (args::CommandId c = 1; c < 46; ++c) {
    // Works on a copy in which the six links to other nodes are translated. The remaining data,
    // such as the name, has to be equal as it stands. A new field that holds a command id needs
    // the same translation here.
    args::CommandData expected = copied.command(c);
    expected.alias_of = shifted(expected.alias_of);
    expected.parent = shifted(expected.parent);
    expected.first_child = shifted(expected.first_child);
    expected.last_child = shifted(expected.last_child);
    expected.next_sibling = shifted(expected.next_sibling);
    expected.next_alias = shifted(expected.next_alias);
    EXPECT_EQ(stepwise.command(shifted(c)), expected) << expected.name;
  }
  // The loop leaves out the root, so its two child links are checked here. The first child is 2
  // because the unattached spare holds 1.
  EXPECT_EQ(stepwise.command(0).first_child, 2);
  EXPECT_EQ(stepwise.command(0).last_child, shifted(copied.command(0).last_child));
}

TEST(VeskParse, RepeatedAndParallelParsesAgree) {
  std::vector<std::string> expected;
  // The expected strings are worked out on this thread before the others start. From then on they
  // are just read, so sharing them needs no lock.
  for (const RecordCase& c : record_cases()) expected.push_back(show(parse(c.words)));
  const std::string failure = show(parse({"foobar"}));
  EXPECT_EQ(show(parse({"foobar"})), failure);  // a failed parse leaves nothing behind

  constexpr int threads = 4;
  // One counter per thread, allocated up front: each thread writes to its own element, and the
  // vector is not resized while they run. Distinct int elements can be written at the same time
  // without a lock.
  std::vector<int> mismatches(threads, 0);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    // The thread number is captured by value, because the loop variable goes on changing while the
    // thread runs. The rest is captured by reference and stays alive until the joins below.
    pool.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        for (std::size_t i = 0; i < record_cases().size(); ++i) {
          // Mismatches are counted here and judged later on the main thread. With 4 threads of 50
          // rounds, each row is parsed 200 times, and the refused line between the rounds mixes
          // failures with successes.
          if (show(parse(record_cases()[i].words)) != expected[i]) ++mismatches[t];
        }
        if (show(parse({"foobar"})) != failure) ++mismatches[t];
      }
    });
  }
  // The joins must come before the counters are read, and a std::thread destroyed while still
  // joinable would terminate the program.
  for (std::thread& thread : pool) thread.join();
  for (int t = 0; t < threads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

// A main's reading of its command line: the record of an accepted line with nothing
// written; help on standard output and a refusal on standard error, each with the exit
// status and no record, named after the program as invoked or as given.
TEST(ReadCommandLine, RecordOrWrittenAnswerWithItsStatus) {
  // The count passed below is exactly the length of this array, which has no null pointer at its
  // end.
  const char* accepted[] = {"/opt/bin/front", "send", "t", "--deferred"};
  // Both captures have to begin before the call and are ended by fetching their text. An accepted
  // line must leave both streams empty.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const vesk::Invocation sent = vesk::read_command_line(4, accepted);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Fatal, because the next line goes through both optionals to reach the record.
  ASSERT_TRUE(sent.cli && sent.cli->command);
  const auto* send = std::get_if<cmd::Send>(&sent.cli->command->value);
  ASSERT_NE(send, nullptr);
  EXPECT_EQ(send->target, "t");
  EXPECT_TRUE(send->deferred);

  // The first three rows are invoked by the path "/opt/bin/front" and expect the usage, where
  // there is one, to say "front". The last passes "vesk" as the program, which wins over the
  // "front" in argv. The version line reads "vesk" whatever the invocation was called.
  const struct {
    std::vector<const char*> argv;
    std::string_view program;
    int status;
    std::string_view starts, usage;  // what is written starts so and holds the usage
  } answers[] = {
      {{"/opt/bin/front", "--help"}, "", vesk::status_shown, "Devivor", "Usage: front "},
      {{"/opt/bin/front", "--version"}, "", vesk::status_shown, "vesk 1.9.11\n", ""},
      {{"/opt/bin/front", "frobnicate"}, "", vesk::status_refused,
       "unknown-subcommand: no subcommand is named 'frobnicate'\n", "\nUsage: front "},
      {{"front", "setup"}, "vesk", vesk::status_refused, "missing-required-argument: ",
       "\nUsage: vesk setup "},
  };
  for (const auto& answer : answers) {
    // Labels failures with the last word of the row's command line.
    SCOPED_TRACE(answer.argv.back());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const vesk::Invocation line = vesk::read_command_line(
        static_cast<int>(answer.argv.size()), answer.argv.data(), answer.program);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // An answered line yields no record, whether it was help or a refusal; the status is what
    // remains for main to return.
    EXPECT_FALSE(line.cli);
    EXPECT_EQ(line.status, answer.status);
    // The status decides which stream must hold the text: standard output for what was asked for,
    // standard error for a refusal. The other one has to stay empty.
    const bool shown = answer.status == vesk::status_shown;
    const std::string& written = shown ? out : err;
    EXPECT_EQ(shown ? err : out, "");
    // A refusal is written as its kind name, a colon and the message, for example
    // "unknown-subcommand: no subcommand is named 'frobnicate'", with the usage further down. Help
    // starts directly with its about line.
    EXPECT_EQ(written.rfind(answer.starts, 0), 0u) << written;
    EXPECT_NE(written.find(answer.usage), std::string::npos) << written;
  }
}

}  // namespace
