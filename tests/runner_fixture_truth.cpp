// The fixture's misbehaving cases beside good ones, for the truth of the report under every
// event: children that crash, exit or return, a daemon left behind, output written every way,
// failures that fail-fast must stop at, threads left running, cases that outlast the limit.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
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

EntryResult tallies_then_aborts() {
  tally();
  std::abort();
}

EntryResult tallies_slowly() {
  tally();
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return std::nullopt;
}

/// Forks a child that crashes: the child's fault is not the case's, nor the worker's.
EntryResult child_crashes() {
  const pid_t child = ::fork();
  if (child == 0) std::abort();
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFSIGNALED(status) ? std::nullopt : EntryResult("the child did not crash");
}

/// Forks a child that calls exit(): its exit hooks run in the child only.
EntryResult child_exits() {
  const pid_t child = ::fork();
  if (child == 0) std::exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return std::nullopt;
}

/// Forks a child that returns from the case as if it were the case: only the worker's own
/// result counts, and here the worker's own case fails a little later.
EntryResult child_returns() {
  const pid_t child = ::fork();
  if (child == 0) return std::nullopt;
  int status = 0;
  ::waitpid(child, &status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  runner::fail("the parent fails");
}

EntryResult exits_3() {
  std::printf("c wrote this\n");
  std::fflush(stdout);
  ::_exit(3);
}

/// Leaves a daemon behind that keeps every descriptor it inherited for three seconds.
EntryResult forks_a_daemon() {
  if (::fork() == 0) {
    ::setsid();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ::_exit(0);
  }
  return std::nullopt;
}

EntryResult writes_then_aborts() {
  std::cout << "b wrote this" << std::endl;
  std::abort();
}

EntryResult prints_every_way() {
  std::printf("from printf\n");
  std::fprintf(stderr, "from fprintf\n");
  std::cout << "from cout\n";
  static_cast<void>(::write(STDOUT_FILENO, "from write\n", 11));
  std::fflush(stdout);
  if (std::system("echo from a child process") != 0) return "the child process failed";
  return std::nullopt;
}

EntryResult prints_then_fails() {
  std::printf("unflushed before the failure\n");
  runner::fail("failed after printing");
}

EntryResult sleeps_100ms() {
  tally();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return std::nullopt;
}

EntryResult fails_after_10ms() {
  tally();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  runner::fail("the first failure");
}

EntryResult ends_by_exit_3() { ::_exit(3); }

/// A failure told by a returned text, not by a failed check.
EntryResult returns_text_after_10ms() {
  tally();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return "the first failure, returned";
}

/// Slow and wrong: its failure is its own, whatever the time.
EntryResult sleeps_100ms_then_fails() {
  tally();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  runner::fail("slow and wrong");
}

/// Writes to a C stream it never closes or flushes: what it wrote still reaches the file.
EntryResult leaves_a_file_open() {
  const char* path = std::getenv("RUNNER_FIXTURE_OPEN_FILE");
  if (path == nullptr) runner::fail("RUNNER_FIXTURE_OPEN_FILE is not set");
  std::FILE* file = std::fopen(path, "w");
  if (file == nullptr) runner::fail("cannot open the file");
  std::fputs("written, never closed\n", file);
  return std::nullopt;
}

/// Leaves a thread running that aborts 100 ms later, while the next case runs.
EntryResult leaves_a_thread() {
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::abort();
  }).detach();
  return std::nullopt;
}

EntryResult sleeps_400ms() {
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  return std::nullopt;
}

EntryResult sleeps_300ms() {
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return std::nullopt;
}

EntryResult hangs_for_3s() {
  std::this_thread::sleep_for(std::chrono::seconds(3));
  return std::nullopt;
}

/// 300 tallied cases, then one that tallies and crashes its worker.
void tally_crash() {
  static std::vector<std::string> names;
  static std::vector<CaseDescriptor> cases;
  for (int i = 0; i < 300; ++i) names.push_back("q_" + std::to_string(1000 + i));
  for (const std::string& name : names) cases.push_back(make_case(name, tallies));
  static const std::string last = "z_crashes";
  cases.push_back(make_case(last, tallies_then_aborts));
  run(cases);
}

/// 2,000 tallied cases of 2 ms each.
void tally_slow() {
  static std::vector<std::string> names;
  static std::vector<CaseDescriptor> cases;
  for (int i = 0; i < 2000; ++i) names.push_back("s_" + std::to_string(10000 + i));
  for (const std::string& name : names) cases.push_back(make_case(name, tallies_slowly));
  run(cases);
}

const Suite suites[] = {
    {"forks",
     [] {
       run({make_case("a_child_crashes", child_crashes), make_case("b_child_exits", child_exits),
            make_case("c_exits_3", exits_3), make_case("d_child_returns", child_returns),
            make_case("e_passes", passes)});
     }},
    {"daemon",
     [] {
       run({make_case("a_forks_a_daemon", forks_a_daemon),
            make_case("b_writes_then_aborts", writes_then_aborts), make_case("c_passes", passes)});
     }},
    {"every_way",
     [] {
       run({make_case("a_prints_every_way", prints_every_way),
            make_case("b_prints_then_fails", prints_then_fails)});
     }},
    {"tally_crash", tally_crash},
    {"tally_slow", tally_slow},
    {"fail_fast",
     [] {
       run({make_case("a_sleeps_100ms", sleeps_100ms),
            make_case("b_fails_after_10ms", fails_after_10ms), make_case("c_tallies", tallies),
            make_case("d_tallies", tallies), make_case("e_tallies", tallies)});
     }},
    {"fail_fast_text",
     [] {
       run({make_case("a_sleeps_100ms", sleeps_100ms),
            make_case("b_returns_text_after_10ms", returns_text_after_10ms),
            make_case("c_tallies", tallies), make_case("d_tallies", tallies),
            make_case("e_tallies", tallies)});
     }},
    {"ensure_time",
     [] {
       run({make_case("a_sleeps_100ms", sleeps_100ms),
            make_case("b_sleeps_100ms_then_fails", sleeps_100ms_then_fails),
            make_case("c_tallies", tallies)});
     }},
    {"leaves_open",
     [] {
       run({make_case("a_leaves_a_file_open", leaves_a_file_open), make_case("b_passes", passes)});
     }},
    {"fail_fast_kill",
     [] {
       run({make_case("a_sleeps_100ms", sleeps_100ms), make_case("b_killed", kill_case),
            make_case("c_tallies", tallies), make_case("d_tallies", tallies),
            make_case("e_tallies", tallies)});
     }},
    {"note_once",
     [] {
       run({make_case("a_fails", fails_with_message), make_case("b_ends_by_exit_3", ends_by_exit_3),
            make_case("c_fails", fails_with_message)});
     }},
    // Whichever worker keeps the thread is running a case when it aborts.
    {"stray",
     [] {
       run({make_case("a_leaves_a_thread", leaves_a_thread),
            make_case("b_sleeps_400ms", sleeps_400ms), make_case("c_sleeps_400ms", sleeps_400ms)});
     }},
    // Then a case that crashes on its own thread, in a worker that may have the stray's slot.
    {"stray_then_crash",
     [] {
       run({make_case("a_leaves_a_thread", leaves_a_thread),
            make_case("b_sleeps_400ms", sleeps_400ms), make_case("c_sleeps_400ms", sleeps_400ms),
            make_case("d_aborts", tallies_then_aborts)});
     }},
    {"limit_race",
     [] {
       run({make_case("a_hangs_for_3s", hangs_for_3s), make_case("b_sleeps_300ms", sleeps_300ms)});
     }},
    {"hangs_first",
     [] { run({make_case("a_hangs_for_3s", hangs_for_3s), make_case("b_passes", passes)}); }},
};

}  // namespace

std::span<const Suite> truth_suites() { return suites; }

}  // namespace fixture
