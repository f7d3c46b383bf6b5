// cli_parse when its output cannot be written: an unwritable log file, a reader that
// left. Each ends with "error: " on standard error and status 101, or, where every byte
// did reach the pipe, with status 0; never with a signal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Ended {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::filesystem::path temp_path(const std::string& name) {
  return std::filesystem::path(::testing::TempDir()) / (name + std::to_string(::getpid()));
}

/// Runs cli_parse with `args`; standard output goes to a pipe whose reader is gone when
/// `reader_gone`, else to a file that is read back.
Ended run(const std::vector<std::string>& args, bool reader_gone = false) {
  const auto out_path = temp_path("faults_out_");
  const auto err_path = temp_path("faults_err_");
  std::vector<std::string> words = {CLI_PARSE_EXE};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int pipe_ends[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (reader_gone) {
    EXPECT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
    ::close(pipe_ends[0]);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (reader_gone) ::close(pipe_ends[1]);
  Ended e;
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << argv[0];
    return e;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  e.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  e.out = slurp(out_path);
  e.err = slurp(err_path);
  std::filesystem::remove(out_path);
  std::filesystem::remove(err_path);
  return e;
}

TEST(OutputFaults, UnwritableLogFileEndsWithAnErrorAndStatus101) {
  const auto dir = temp_path("faults_dir_");
  std::filesystem::create_directories(dir);
  struct Row {
    std::string path;
    std::string description;
  };
  const std::vector<Row> rows = {
      {(dir / "missing" / "run.log").string(), "No such file or directory"},
      {dir.string(), "Is a directory"},
      {"/dev/full", "No space left on device"},  // opens, but no write succeeds
  };
  for (const Row& row : rows) {
    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--list"}}) {
      std::vector<std::string> args = {"--logfile", row.path, "parse_send"};
      args.insert(args.end(), extra.begin(), extra.end());
      const Ended e = run(args);
      EXPECT_EQ(e.status, 101) << row.path;
      EXPECT_EQ(e.err, "error: io error when listing tests: " + row.description + "\n") << row.path;
      EXPECT_EQ(e.out.rfind("warning: `--logfile` is deprecated", 0), 0u) << e.out;
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(OutputFaults, ReaderThatLeftEndsWithBrokenPipe) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--list"}, {}}) {
    const Ended e = run(args, true);
    EXPECT_EQ(e.status, 101) << "not killed by SIGPIPE, and no silent success";
    EXPECT_EQ(e.err, "error: io error when listing tests: Broken pipe\n");
  }

  // The shell pipeline: head may leave before or after the listing reached the pipe.
  // Either every byte was written (0, nothing on standard error) or the write failed
  // (101 and the message); SIGPIPE never ends the process.
  const auto err_path = temp_path("faults_pipe_err_");
  const std::string command = "bash -c '\"" CLI_PARSE_EXE "\" --list 2>\"" + err_path.string() +
                              "\" | head -1; exit ${PIPESTATUS[0]}'";
  for (int attempt = 0; attempt < 5; ++attempt) {
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[256] = {};
    const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
    const int raw = ::pclose(pipe);
    EXPECT_TRUE(got);
    EXPECT_STREQ(line, "parse_ask_alias: test\n");
    ASSERT_TRUE(WIFEXITED(raw));
    const int status = WEXITSTATUS(raw);
    const std::string err = slurp(err_path);
    if (status == 0) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_EQ(status, 101);
      EXPECT_EQ(err, "error: io error when listing tests: Broken pipe\n");
    }
  }
  std::filesystem::remove(err_path);
}

}  // namespace
