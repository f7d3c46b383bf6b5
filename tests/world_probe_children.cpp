// The world probe's timed calls and child processes: what waiting, forking and executing
// return, and what a child inherits of the signal state and the descriptors.
#include <fcntl.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <string>

#include "world_probe.hpp"

namespace world_probe {
namespace {

using namespace std::chrono_literals;

/// Each call is asked to wait this long; a wait at least `full_wait` long was not cut short
/// (the kernel never wakes a sleeper early, so the margin only absorbs clock rounding).
constexpr long wait_ms = 200;
constexpr auto full_wait = 195ms;

/// Runs `call` (returning a number, negative with errno on failure) and records its return,
/// its errno and whether the whole wait passed.
template <typename Call>
void timed(Lines& out, const std::string& name, Call call) {
  errno = 0;
  const auto begin = std::chrono::steady_clock::now();
  const long result = call();
  const int error = result < 0 ? errno : 0;
  const auto elapsed = std::chrono::steady_clock::now() - begin;
  put(out, "timed." + name + ".return", std::to_string(result));
  put(out, "timed." + name + ".errno", errno_name(error));
  put(out, "timed." + name + ".full", yes_no(elapsed >= full_wait));
}

/// "exited N" or "signal N" for a wait status.
std::string status_text(int status) {
  if (WIFEXITED(status)) return "exited " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "other " + std::to_string(status);
}

/// What a forked child wrote to its pipe, how it ended, and what the first waitpid said.
struct ChildRun {
  std::string output;
  std::string status;
  std::string waited;
};

/// Forks; the child runs `child` with the pipe's writing end and must not return.
ChildRun run_child(void (*child)(int fd)) {
  ChildRun run;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {"", "no pipe", ""};
  const pid_t pid = ::fork();
  if (pid == 0) {
    child(fds[1]);
    ::_exit(127);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return {"", "fork failed: " + errno_name(errno), ""};
  }
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) != 0;) {
    if (n > 0) run.output.append(buf, static_cast<std::size_t>(n));
    if (n < 0 && errno != EINTR) break;
  }
  ::close(fds[0]);
  int status = 0;
  pid_t waited = ::waitpid(pid, &status, 0);
  run.waited = waited == pid ? "the child" : std::to_string(waited) + " " + errno_name(errno);
  // Reaped all the same, so that the next observation starts from the same state.
  while (waited < 0 && errno == EINTR) waited = ::waitpid(pid, &status, 0);
  run.status = waited == pid ? status_text(status) : "not reaped";
  return run;
}

/// Writes the child's own /proc/self/status lines of the signal state to `fd`.
void report_signal_state(int fd) {
  const int status = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  std::string text;
  char buf[4096];
  for (ssize_t n; status >= 0 && (n = ::read(status, buf, sizeof buf)) > 0;) {
    text.append(buf, static_cast<std::size_t>(n));
  }
  std::string lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? end : end - at + 1);
    if (line.starts_with("SigIgn") || line.starts_with("SigBlk") || line.starts_with("SigCgt")) {
      lines += line;
    }
    at = end == std::string::npos ? text.size() : end + 1;
  }
  static_cast<void>(::write(fd, lines.data(), lines.size()));
  ::_exit(0);
}

/// Executes a shell that reports its command's signal state and open descriptors to `fd`.
void exec_shell(int fd) {
  ::dup2(fd, STDOUT_FILENO);
  ::execl("/bin/sh", "sh", "-c",
          "grep -E '^Sig(Ign|Blk)' /proc/self/status;"
          " echo \"fds: $(ls /proc/self/fd | tr '\\n' ' ')\"",
          static_cast<char*>(nullptr));
}

void exec_true(int) { ::execl("/bin/true", "true", static_cast<char*>(nullptr)); }

/// Puts each `Name: value` line of `text` as `prefix.Name: value`.
void put_lines(Lines& out, const std::string& prefix, const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    const std::size_t colon = line.find(':');
    const std::size_t value = line.find_first_not_of(" \t", colon + 1);
    if (colon != std::string::npos) {
      put(out, prefix + "." + line.substr(0, colon),
          value == std::string::npos ? "" : line.substr(value));
    }
    at = end + 1;
  }
}

}  // namespace

void observe_timed_calls(Lines& out) {
  timed(out, "usleep", [] { return static_cast<long>(::usleep(wait_ms * 1000)); });
  timespec remaining{};
  timed(out, "nanosleep", [&remaining] {
    const timespec wait{0, wait_ms * 1'000'000};
    return static_cast<long>(::nanosleep(&wait, &remaining));
  });
  put(out, "timed.nanosleep.remaining",
      remaining.tv_sec == 0 && remaining.tv_nsec == 0 ? "zero" : "some");
  timed(out, "poll", [] { return static_cast<long>(::poll(nullptr, 0, wait_ms)); });
  timed(out, "select", [] {
    timeval wait{0, wait_ms * 1000};
    return static_cast<long>(::select(0, nullptr, nullptr, nullptr, &wait));
  });
  // A real-time signal nothing else uses, blocked only for the wait: none arrives.
  sigset_t waited_for;
  sigemptyset(&waited_for);
  sigaddset(&waited_for, SIGRTMIN + 4);
  sigset_t before;
  ::pthread_sigmask(SIG_BLOCK, &waited_for, &before);
  timed(out, "sigtimedwait", [&waited_for] {
    const timespec wait{0, wait_ms * 1'000'000};
    return static_cast<long>(::sigtimedwait(&waited_for, nullptr, &wait));
  });
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void observe_children(Lines& out) {
  const ChildRun forked = run_child(report_signal_state);
  put_lines(out, "fork", forked.output);
  put(out, "fork.waitpid", forked.waited);
  put(out, "fork.status", forked.status);
  const ChildRun shell = run_child(exec_shell);
  put_lines(out, "exec", shell.output);
  put(out, "exec.shell.status", shell.status);
  const ChildRun truth = run_child(exec_true);
  put(out, "exec.true.waitpid", truth.waited);
  put(out, "exec.true.status", truth.status);
}

}  // namespace world_probe
