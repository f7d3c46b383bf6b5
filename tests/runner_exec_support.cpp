// Running runner_fixture and reading what it wrote; scratch files and shell probes.
#include "runner_exec_support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string_view>
#include <thread>

#include "run_command.hpp"

// Starts the fixture program as a child process, on pipes or on a pseudo-terminal, collects what
// it writes and turns its end into a Process. Both ways of running build the environment first,
// start the child, drain its output until the stream ends and only then reap it, so a child with
// much to say does not block on a full pipe while the parent waits. When the child cannot be
// started, the test is marked failed and the result keeps its status of -1. The small helpers at
// the end make scratch paths, read back the files a run left there and probe the machine through
// the shell.
extern char** environ;

namespace runner::exec_test {

using namespace std::chrono_literals;

std::vector<std::string> fixture_environment(const std::string& suite) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    // Settings of the surrounding test run must not leak into the fixture: an inherited
    // TEST_THREADS=4 would change what a test sees. Callers append their own variables after this
    // filter, so those survive.
    if (entry.starts_with("TEST_") || entry.starts_with("RUNNER_")) continue;
    env.emplace_back(entry);
  }
  env.push_back("RUNNER_FIXTURE=" + suite);
  return env;
}

Process run_fixture(const std::string& suite, const std::vector<std::string>& env_extra,
                    const std::vector<std::string>& args, Stdout mode,
                    std::optional<std::pair<std::chrono::milliseconds, int>> signal_after,
                    const std::function<bool()>& signal_when, int signal_times) {
  std::vector<std::string> env = fixture_environment(suite);
  env.insert(env.end(), env_extra.begin(), env_extra.end());
  // These pointers lead into the strings of env, so env must be complete by now: a later push_back
  // could move the strings and leave the pointers dangling.
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_text = {RUNNER_FIXTURE_EXE};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out_pipe[2];
  int err_pipe[2];
  // Close-on-exec keeps the child from inheriting the pipe ends themselves; only the copies made
  // by dup2 as 1 and 2 stay open. If the child held a read end of its own, its writes would not
  // fail after the parent closed the other one.
  EXPECT_EQ(::pipe2(out_pipe, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(err_pipe, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  switch (mode) {
    case Stdout::dev_full:
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
      break;
    case Stdout::closed:
      posix_spawn_file_actions_addclose(&actions, 1);
      break;
    case Stdout::merged:
      posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 1);
      break;
    default:
      posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
      break;
  }
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  // Gone before the child starts: on a busy machine a quick child could otherwise write
  // everything into the pipe before the reader leaves, and rightly succeed.
  if (mode == Stdout::reader_gone) ::close(out_pipe[0]);
  // The sign only selects the target: -2 gives the child a new group whose id is its pid, and
  // signal 2 then goes to -pid, which reaches its children in that group too.
  const bool to_group = signal_after && signal_after->second < 0;
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (to_group) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  Process result;
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << argv[0];
    return result;
  }
  if (signal_after) {
    // A machine busy with other work can start the child late: the signal waits for the
    // point the test needs, up to 20 s, before its delay.
    for (const auto until = std::chrono::steady_clock::now() + 20s;
         signal_when && !signal_when() && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(5ms);
    }
    // The delay comes before each signal, so two signals at 100 ms go out about 100 and 200 ms
    // after the condition held.
    for (int i = 0; i < signal_times; ++i) {
      std::this_thread::sleep_for(signal_after->first);
      if (to_group) {
        ::kill(-pid, -signal_after->second);
      } else {
        ::kill(pid, signal_after->second);
      }
    }
  }
  // Blocks until the child has written something, so the reader leaves in the middle of the output
  // and not before it.
  if (mode == Stdout::read_one_byte) {
    char first = 0;
    EXPECT_EQ(::read(out_pipe[0], &first, 1), 1);
    result.out.push_back(first);
    ::close(out_pipe[0]);
  }
  // With dev_full and closed the child has no copy of the write end, so this pipe reports its end
  // at once and out stays empty.
  const bool reading_out = mode == Stdout::pipe || mode == Stdout::dev_full || mode == Stdout::closed;
  std::vector<pollfd> fds = {{err_pipe[0], POLLIN, 0}};
  if (reading_out) fds.push_back({out_pipe[0], POLLIN, 0});
  std::string* sinks[] = {&result.err, &result.out};
  // A run that never ends fails its test instead of holding up the suite.
  const auto give_up = std::chrono::steady_clock::now() + 120s;
  // A pipe ends only when every process holding its write end has closed it, so the loop also
  // outlasts workers that inherited the stream.
  while (!fds.empty()) {
    if (::poll(fds.data(), fds.size(), 1000) == 0 && std::chrono::steady_clock::now() > give_up) {
      ADD_FAILURE() << "the run did not end within two minutes";
      ::kill(pid, SIGKILL);
      for (const pollfd& fd : fds) ::close(fd.fd);
      break;
    }
    // Backwards, because erasing entry i moves the ones after it, which have been visited already.
    for (std::size_t i = fds.size(); i-- > 0;) {
      if (fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        // Chosen by descriptor, not by index: once standard error has ended, standard output moves
        // to index 0.
        sinks[fds[i].fd == err_pipe[0] ? 0 : 1]->append(buf, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
  if (!reading_out && mode != Stdout::reader_gone && mode != Stdout::read_one_byte) {
    // merged: everything arrived on the error pipe; unread: never read, now closed
    ::close(out_pipe[0]);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  // As shells report it: a child killed by SIGKILL (9) gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.max_rss_kib = usage.ru_maxrss;
  return result;
}

Process run_on_terminal(const std::string& suite, std::vector<std::string> args,
                        const std::vector<std::string>& env_extra,
                        std::optional<std::pair<std::function<bool()>, std::string>> typed) {
  std::vector<std::string> env = fixture_environment(suite);
  env.insert(env.end(), env_extra.begin(), env_extra.end());
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = RUNNER_FIXTURE_EXE;
  std::vector<char*> argv = {program.data()};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Process result;
  int terminal = -1;
  // The argument and environment arrays are built before the fork, so the child has nothing to do
  // but exec. Its standard output and error both are the terminal, hence err stays empty.
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid == 0) {
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  if (pid < 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return result;
  }
  char buf[4096];
  for (;;) {
    if (typed && typed->first()) {
      EXPECT_EQ(::write(terminal, typed->second.data(), typed->second.size()),
                static_cast<ssize_t>(typed->second.size()));
      typed.reset();
    }
    pollfd ready{terminal, POLLIN, 0};
    // While text waits to be typed, a wait of 10 ms lets the condition be checked again even if
    // the child is silent; afterwards the wait has no limit.
    if (::poll(&ready, 1, typed ? 10 : -1) == 0) continue;
    const ssize_t n = ::read(terminal, buf, sizeof buf);
    // On Linux, reading a terminal whose other side is closed fails with EIO instead of returning
    // 0, so an error is the normal end here.
    if (n <= 0) break;
    result.out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(terminal);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string shell(const std::string& command, int& status) {
  auto [output, ended] = run_command(command);
  status = ended;
  return output;
}

bool have(const std::string& probe) {
  int status = 0;
  shell(probe + " >/dev/null 2>&1", status);
  return status == 0;
}

std::size_t lines_in(const std::filesystem::path& path) {
  std::ifstream in(path);
  // A last line without a line end is not counted: "a\nb" gives 1, whereas take_tally returns two
  // lines for it.
  return static_cast<std::size_t>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
}

std::filesystem::path scratch(const std::string& name) {
  // The process id keeps test processes running side by side apart. The same name gives the same
  // path again within one process, so a test may have to remove what an earlier run left.
  return std::filesystem::path(::testing::TempDir()) /
         ("runner_exec_" + std::to_string(::getpid()) + "_" + name);
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  // The temporary stream is flushed and closed at the end of this statement, so a child started
  // next finds the whole text.
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> take_tally(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Removing the file lets the next run start its tally from nothing. A missing file is no error:
  // the result is empty and remove just returns false.
  std::filesystem::remove(path);
  return lines;
}

}  // namespace runner::exec_test
