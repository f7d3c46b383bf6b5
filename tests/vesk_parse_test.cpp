// vesk-parse end to end: the built binary is run with words, and its standard output,
// standard error and exit status are checked.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef VESK_PARSE_PATH
#error "VESK_PARSE_PATH must name the built vesk-parse"
#endif
#ifndef CLI_PARSE_VERSION
#error "CLI_PARSE_VERSION must be the project's version"
#endif

extern char** environ;

namespace {

// The status stays -1 when the program could not be started, so the callers' comparisons with 0 or
// 2 fail as well.
struct ToolRun {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
};

// Binary mode keeps the bytes as they were written. A file that does not exist reads as "".
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

/// Runs vesk-parse with `words`; stdout goes to a file, or to `stdout_target` when given
/// ("" closes it).
ToolRun run_tool(const std::vector<std::string>& words, const char* stdout_target = nullptr) {
  // The process id in the name keeps test processes that run at the same time apart. Within one
  // process the runs follow each other, and each removes the directory when it is done.
  const std::filesystem::path dir =
      std::filesystem::path(testing::TempDir()) / ("vesk_parse_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string out_path = (dir / "out").string();
  const std::string err_path = (dir / "err").string();

  // These actions are carried out in the child before the program starts, so the test's own
  // standard output and error stay as they are.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdout_target == nullptr) {
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
  } else if (*stdout_target == '\0') {
    posix_spawn_file_actions_addclose(&actions, 1);
  } else {
    // Without O_CREAT the target must exist already, which suits a device such as /dev/full.
    posix_spawn_file_actions_addopen(&actions, 1, stdout_target, O_WRONLY, 0);
  }
  // With descriptor 1 closed, this open may land on 1 first. The action then moves it to 2 and
  // closes the descriptor it came by, so 1 is still closed when the program starts.
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);

  std::vector<char*> argv;
  std::string program = VESK_PARSE_PATH;
  argv.push_back(program.data());
  // posix_spawn wants pointers to writable characters, hence the copies. The pointers lead into
  // `program` and `copies`, so neither may be changed or go away before the spawn; the null
  // pointer ends the list.
  std::vector<std::string> copies = words;
  for (std::string& word : copies) argv.push_back(word.data());
  argv.push_back(nullptr);

  ToolRun run;
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns an error number and does not signal failure by -1. After a failure there
  // is no child to wait for.
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << program;
    return run;
  }
  int wait_status = 0;
  ::waitpid(pid, &wait_status, 0);
  // A program ended by SIGABRT, signal 6, gives 134, as a shell would report it.
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  // With a target given, no file was made for standard output, and `out` stays empty.
  if (stdout_target == nullptr) run.out = read_file(out_path);
  run.err = read_file(err_path);
  std::filesystem::remove_all(dir);
  return run;
}

// Text without a newline is returned whole, because substr takes npos as "to the end".
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(VeskParseTool, RecordsAreRenderedOnOneLine) {
  // Each expected text ends with its newline and is compared whole, so a second line of output
  // would fail. In the new-alarm row "-x" comes after the message has begun and must be kept as
  // one of its words.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"setup", "testid"}, "Setup { id: \"testid\", mode: \"listen\" }\n"},
      {{"deliver", "target", "from"},
       "Send { target: \"target\", from: Some(\"from\"), reply_to: None, deferred: false }\n"},
      {{"live", "stop", "--all"}, "Live { command: Stop { id: None, all: true } }\n"},
      {{"new-alarm", "me", "5m", "a", "-x"},
       "NewAlarm { self_id: \"me\", time_spec: \"5m\", message_file: None, message: [\"a\", "
       "\"-x\"] }\n"},
      {{"whoami"}, "Whoami\n"},
  };
  for (const auto& [words, expected] : cases) {
    SCOPED_TRACE(testing::PrintToString(words));
    const ToolRun run = run_tool(words);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.err, "");
  }
}

// Standard output holds vesk's answer alone; standard error names it as vesk's, with
// vesk-parse's own usage after a help and its own version (the package's) after vesk's.
TEST(VeskParseTool, HelpAndVersionGoToStandardOutputAndANoteSaysTheyAreVesks) {
  const std::string help_note =
      "vesk-parse: that help is vesk's; vesk-parse [WORD]... shows how vesk reads "
      "\"vesk WORD...\" (see vesk-parse(1))\n";
  // No words at all and a bare "live" count as asking for help: they end with 0 and write to
  // standard output, just like --help.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{}, {"--help"}, {"help"}, {"live"}, {"setup", "-h"},
        {"help", "live", "start"}}) {
    SCOPED_TRACE(testing::PrintToString(words));
    const ToolRun run = run_tool(words);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("\nUsage: vesk"), std::string::npos) << run.out;
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(run.out.back(), '\n');
    EXPECT_EQ(run.err, help_note);
  }
  for (const char* spelling : {"--version", "-V"}) {
    const ToolRun version = run_tool({spelling});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "vesk 1.9.11\n");
    // CLI_PARSE_VERSION is joined to the literals around it by the compiler, so it must be defined
    // as a quoted string.
    EXPECT_EQ(version.err, "vesk-parse: that version is vesk's; this is vesk-parse " CLI_PARSE_VERSION "\n");
  }
}

TEST(VeskParseTool, RefusalsGoToStandardErrorWithTheKind) {
  // Each text is the beginning of the first line of standard error; most rows give only the kind,
  // leaving the rest of the wording open. The last row passes a byte that is not valid UTF-8.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"foobar"}, "unknown-subcommand: no subcommand is named 'foobar'"},
      {{"setup"}, "missing-required-argument: "},
      {{"poll", "x", "--timeout", "soon"}, "invalid-value: "},
      {{"list", "x"}, "unknown-argument: "},
      {{"setup", "\xFF"}, "invalid-value: "},
  };
  for (const auto& [words, expected] : cases) {
    SCOPED_TRACE(testing::PrintToString(words));
    const ToolRun run = run_tool(words);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    // rfind with position 0 can match only at the very start, so this asks whether the line begins
    // with the expected text.
    EXPECT_EQ(first_line(run.err).rfind(expected, 0), 0u) << run.err;
    EXPECT_NE(run.err.find("\nUsage: vesk"), std::string::npos) << run.err;
    // The refusal is vesk's whole: no note of vesk-parse's after it.
    EXPECT_TRUE(run.err.ends_with("\n\nRun with '--help' to see every command and option.\n"))
        << run.err;
    // The byte 0xFF occurs nowhere in valid UTF-8, so finding it would mean the refused word was
    // echoed unescaped.
    EXPECT_EQ(run.err.find('\xFF'), std::string::npos) << "bytes shown raw";
  }
}

TEST(VeskParseTool, FailedWritesAreReportedNotIgnored) {
  // /dev/full opens normally and then refuses each write for lack of space; "" leaves descriptor 1
  // closed. Both are tried with a record and with a help text, four runs in all.
  for (const char* target : {"/dev/full", ""}) {
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"setup", "x"}, {"--help"}}) {
      SCOPED_TRACE(std::string(target) + " " + testing::PrintToString(words));
      const ToolRun run = run_tool(words, target);
      EXPECT_NE(run.status, 0);
      // run_tool reports a death by signal as 128 or more, so this bound asks for an ordinary exit
      // after the failed write.
      EXPECT_LT(run.status, 128) << "killed by a signal";
      // Named by the program's own name, as a user typed it, not by the path it was run by.
      EXPECT_EQ(run.err.rfind("vesk-parse: cannot write to standard output: ", 0), 0u) << run.err;
    }
  }
}

}  // namespace
