// The fixture's cases that hold the runner to a plain program's world: timed waits that run
// their whole time, a case that execs, a child ended by SIGTERM, processes left running.
#include <poll.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "runner/runner.hpp"
#include "runner/runtime.hpp"
#include "runner_fixture.hpp"

namespace fixture {
namespace {

using runner::CaseDescriptor;
using runner::EntryResult;
using namespace std::chrono_literals;

/// Runs `wait` (200 ms) and checks that it returned `expected` after its whole time.
template <typename Wait>
EntryResult waits_200ms(const char* what, Wait wait) {
  const auto start = std::chrono::steady_clock::now();
  errno = 0;
  const long got = wait();
  const int error = errno;
  const auto took = std::chrono::steady_clock::now() - start;
  if (got != 0) {
    return std::string(what) + " returned " + std::to_string(got) + " (" + std::strerror(error) + ")";
  }
  if (took < 199ms) return std::string(what) + " returned early";
  return std::nullopt;
}

EntryResult sleeps() {
  return waits_200ms("usleep", [] { return static_cast<long>(::usleep(200'000)); });
}

EntryResult nanosleeps() {
  timespec left{7, 7};
  const EntryResult result = waits_200ms("nanosleep", [&left] {
    const timespec want{0, 200'000'000};
    return static_cast<long>(::nanosleep(&want, &left));
  });
  // The remaining time is written only when the sleep was cut short.
  if (!result && (left.tv_sec != 7 || left.tv_nsec != 7)) return "nanosleep wrote a remaining time";
  return result;
}

EntryResult polls() {
  return waits_200ms("poll", [] { return static_cast<long>(::poll(nullptr, 0, 200)); });
}

EntryResult selects() {
  timeval timeout{0, 200'000};
  const EntryResult result =
      waits_200ms("select", [&timeout] { return static_cast<long>(::select(0, nullptr, nullptr, nullptr, &timeout)); });
  if (!result && (timeout.tv_sec != 0 || timeout.tv_usec != 0)) return "select left time over";
  return result;
}

/// The case becomes /bin/true: its worker process ends with status 0.
EntryResult execs_true() {
  ::execl("/bin/true", "true", static_cast<char*>(nullptr));
  return "exec failed";
}

/// Starts `sleep 5` and ends it with SIGTERM, as a plain program can.
EntryResult ends_a_child_by_sigterm() {
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl("/bin/sleep", "sleep", "5", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::this_thread::sleep_for(50ms);  // the child has exec'd: its own dispositions count
  ::kill(child, SIGTERM);
  int status = 0;
  for (int i = 0; i < 200; ++i) {
    if (::waitpid(child, &status, WNOHANG) == child) {
      if (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) return std::nullopt;
      return "the child ended otherwise: status " + std::to_string(status);
    }
    std::this_thread::sleep_for(10ms);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  return "the child ignored SIGTERM";
}

/// Starts `sleep 30` and does not wait for it.
EntryResult leaves_a_sleep() {
  if (::fork() == 0) {
    ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return std::nullopt;
}

/// Leaves `sleep 32` and fails with a returned text: the note and the text are apart.
EntryResult leaves_a_sleep_then_fails() {
  if (::fork() == 0) {
    ::execl("/bin/sleep", "sleep", "32", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return "a text after leaving a process";
}

/// Leaves a daemon that leaves the session and its parent: no longer the worker's child.
EntryResult leaves_a_daemon() {
  const pid_t middle = ::fork();
  if (middle == 0) {
    ::setsid();
    if (::fork() == 0) {
      ::execl("/bin/sleep", "sleep", "31", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(middle, &status, 0);
  return std::nullopt;
}

/// Twelve quick cases, then one that leaves a process: by then the worker knows what a
/// system call costs and searches only after a case that could have started a process.
std::vector<std::string> late_names;
std::vector<CaseDescriptor> late_cases;

void left_late() {
  for (int i = 10; i < 22; ++i) late_names.push_back("a_quick_" + std::to_string(i));
  for (const std::string& name : late_names) late_cases.push_back(make_case(name, passes));
  late_cases.push_back(make_case("b_leaves_a_sleep", leaves_a_sleep));
  run(late_cases);
}

const Suite suites[] = {
    {"timed_waits",
     [] {
       run({make_case("a_sleeps", sleeps), make_case("b_nanosleeps", nanosleeps),
            make_case("c_polls", polls), make_case("d_selects", selects)});
     }},
    {"execs",
     [] { run({make_case("a_passes", passes), make_case("b_execs_true", execs_true), make_case("c_passes", passes)}); }},
    {"left_late", left_late},
    {"sigterm_child", [] { run({make_case("a_ends_a_child_by_sigterm", ends_a_child_by_sigterm)}); }},
    {"left_behind",
     [] {
       run({make_case("a_leaves_a_sleep", leaves_a_sleep), make_case("b_passes", passes),
            make_case("c_leaves_a_daemon", leaves_a_daemon), make_case("d_fails", fails_with_message),
            make_case("e_leaves_a_sleep_then_fails", leaves_a_sleep_then_fails)});
     }},
};

}  // namespace

std::span<const Suite> world_suites() { return suites; }

}  // namespace fixture
