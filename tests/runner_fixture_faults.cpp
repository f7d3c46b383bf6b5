// The fixture's cases that end their worker process (a crash, an exit, a kill, a hang) beside
// a companion in flight, and cases that signal, stop or outlast the supervisor.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "runner/runner.hpp"
#include "runner/runtime.hpp"
#include "runner_fixture.hpp"

namespace fixture {
namespace {

using runner::EntryResult;

EntryResult dereferences_null() {
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
  return std::nullopt;
}

volatile int recursion_limit = 1 << 30;

__attribute__((noinline)) int recurse(volatile char* outer, int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  frame[1] = outer != nullptr ? outer[0] : 0;
  if (depth >= recursion_limit) return frame[1];
  return recurse(frame, depth + 1) + frame[1];
}

EntryResult overflows_stack() {
  recurse(nullptr, 0);
  return std::nullopt;
}

// ---- faults that end the process: each case writes a line first, then faults ----------

void about_to_fault() {
  // Long enough for the companion case to be in flight on the other worker.
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  std::cout << "about to fault\n";
}

EntryResult segv_case() {
  about_to_fault();
  return dereferences_null();
}

EntryResult bus_case() {
  about_to_fault();
  // A page of an empty file: reading it is a bus error.
  std::FILE* file = std::tmpfile();
  void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, ::fileno(file), 0);
  if (page == MAP_FAILED) runner::fail("no mapping");
  return static_cast<volatile char*>(page)[0] == 0 ? std::nullopt : EntryResult("read");
}

volatile int zero_divisor = 0;

EntryResult fpe_case() {
  about_to_fault();
  volatile int dividend = 7;
  volatile int quotient = dividend / zero_divisor;
  return quotient == 7 ? EntryResult("divided") : std::nullopt;
}

EntryResult overflow_case() {
  about_to_fault();
  return overflows_stack();
}

EntryResult abort_case() {
  about_to_fault();
  std::abort();
}

__attribute__((noinline)) void throw_now() { throw std::runtime_error("thrown in a destructor"); }

struct ThrowsWhenDestroyed {
  ~ThrowsWhenDestroyed() { throw_now(); }  // destructors are noexcept: std::terminate
};

EntryResult terminate_case() {
  about_to_fault();
  ThrowsWhenDestroyed doomed;
  return std::nullopt;
}

EntryResult exit0_case() {
  about_to_fault();
  std::exit(0);
}

EntryResult underscore_exit3_case() {
  about_to_fault();
  std::fflush(nullptr);
  ::_exit(3);
}

}  // namespace

EntryResult kill_case() {
  about_to_fault();
  ::kill(::getpid(), SIGKILL);
  return std::nullopt;
}

namespace {

/// A real-time signal: its default action ends the process, and it has no name of its own.
EntryResult realtime_case() {
  about_to_fault();
  ::raise(SIGRTMIN + 4);
  return std::nullopt;
}

EntryResult hang_case() {
  about_to_fault();
  for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

/// In flight on the other worker while its neighbour faults; passes when run again.
EntryResult companion() {
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  std::cout << "companion ran\n";
  return std::nullopt;
}

/// More than a worker slot keeps, the last line unended, then the process ends.
EntryResult floods_then_exits() {
  std::cout << std::string(100 * 1024, 'x');
  std::exit(0);
}

/// More than one read of the events pipe takes, then a failure text of its own.
EntryResult floods_then_fails() {
  for (int i = 0; i < 20000; ++i) std::cout << "line " << i << '\n';
  return "the flood was too high";
}

/// This process as it started: the supervisor, when the cases run in a worker process.
const pid_t started_as = ::getpid();

/// An exit hook registered at start-up that is slow in a worker process, as a sanitizer's
/// end-of-process checks are: a case that calls exit() must end its worker before it runs.
struct SlowEndInAWorker {
  ~SlowEndInAWorker() {
    if (::getpid() != started_as) std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
} slow_end_in_a_worker;

/// Signals the supervisor (SIGTERM, as a service stop would), then passes.
EntryResult signals_the_supervisor() {
  if (::getpid() == started_as) runner::fail("run in this process: nobody to signal");
  ::kill(started_as, SIGTERM);
  return std::nullopt;
}

/// Tallied, so that a test can interrupt the run once it is in these cases.
EntryResult sleeps_long() {
  tally();
  std::this_thread::sleep_for(std::chrono::seconds(30));
  return std::nullopt;
}

/// Holds the supervisor still, so that its next look finds this case and the one before it
/// both done (this one first), then says so in the tally.
EntryResult stops_the_supervisor() {
  if (::getpid() == started_as) runner::fail("run in this process: nobody to stop");
  ::kill(started_as, SIGSTOP);
  tally();
  return std::nullopt;
}

/// Finishes after stops_the_supervisor, while the supervisor is held; a child lets it go on
/// once both results are written.
EntryResult finishes_second_then_lets_go() {
  if (::getpid() == started_as) runner::fail("run in this process: nobody to stop");
  const char* path = std::getenv("RUNNER_FIXTURE_TALLY");
  if (path == nullptr) runner::fail("RUNNER_FIXTURE_TALLY is not set");
  for (int waited = 0;; waited += 5) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    const bool there = fd >= 0;
    if (there) ::close(fd);
    if (there) break;
    if (waited > 10'000) {
      ::kill(started_as, SIGCONT);
      runner::fail("the other case never stopped the supervisor");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (::fork() == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(started_as, SIGCONT);
    ::_exit(0);
  }
  return std::nullopt;
}


/// RUNNER_FIXTURE=fault_KIND: a companion in flight beside the faulty case, then a passing
/// and a failing case that a new worker process has to run.
void run_fault(std::string_view kind, runner::CaseEntry entry) {
  static std::string faulty_name;
  faulty_name = "faulty_" + std::string(kind);
  run({make_case("companion", companion), make_case(faulty_name, entry),
       make_case("omega", passes), make_case("fails_with_message", fails_with_message)});
}

const Suite suites[] = {
    {"crash",
     [] { run({make_case("alpha", passes), make_case("dereferences_null", dereferences_null)}); }},
    {"overflow",
     [] { run({make_case("alpha", passes), make_case("overflows_stack", overflows_stack)}); }},
    {"fault_segv", [] { run_fault("segv", segv_case); }},
    {"fault_bus", [] { run_fault("bus", bus_case); }},
    {"fault_fpe", [] { run_fault("fpe", fpe_case); }},
    {"fault_overflow", [] { run_fault("overflow", overflow_case); }},
    {"fault_abort", [] { run_fault("abort", abort_case); }},
    {"fault_terminate", [] { run_fault("terminate", terminate_case); }},
    {"fault_exit0", [] { run_fault("exit0", exit0_case); }},
    {"fault_underscore_exit3", [] { run_fault("underscore_exit3", underscore_exit3_case); }},
    {"fault_kill", [] { run_fault("kill", kill_case); }},
    {"fault_hang", [] { run_fault("hang", hang_case); }},
    {"fault_realtime", [] { run_fault("realtime", realtime_case); }},
    {"flood",
     [] {
       run({make_case("floods_then_exits", floods_then_exits), make_case("omega", passes),
            make_case("floods_then_fails", floods_then_fails)});
     }},
    {"sleepy",
     [] {
       run({make_case("alpha", passes), make_case("sleeps_long", sleeps_long),
            make_case("sleeps_long_too", sleeps_long), make_case("zeta", passes)});
     }},
    {"late_signal",
     [] {
       run({make_case("alpha", passes),
            make_case("signals_the_supervisor", signals_the_supervisor)});
     }},
    // The suite main goes on after a passing run: says so, then waits to be signalled.
    {"passes_then_lingers",
     [] {
       run({make_case("alpha", passes)});
       tally();
       std::this_thread::sleep_for(std::chrono::seconds(3));
     }},
    {"held_look",
     [] {
       run({make_case("a_finishes_second", finishes_second_then_lets_go),
            make_case("b_stops_the_supervisor", stops_the_supervisor)});
     }},
};

}  // namespace

std::span<const Suite> fault_suites() { return suites; }

}  // namespace fixture
