// A small check executable of the runner's own, run end to end by runner_exec_test. The
// environment variable RUNNER_FIXTURE picks its registry.
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "runner/runner.hpp"
#include "runner/runtime.hpp"

namespace {

using runner::CaseDescriptor;
using runner::EntryResult;

CaseDescriptor make_case(std::string_view name, runner::CaseEntry entry) {
  CaseDescriptor d;
  d.name = name;
  d.source_path = "tests/runner_fixture.cpp";
  d.start_line = 1;
  d.start_column = 4;
  d.end_line = 1;
  d.end_column = static_cast<std::uint32_t>(4 + name.size());
  d.kind = runner::CaseKind::integration;
  d.entry = entry;
  return d;
}

EntryResult passes() { return std::nullopt; }

EntryResult fails_with_message() { runner::fail("deliberate failure"); }

EntryResult throws_int() { throw 42; }

EntryResult throws_runtime_error() { throw std::runtime_error("runtime error from a case"); }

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

/// Both writers wait for each other, then write interleaved lines to std::cout.
std::atomic<int> writers_ready{0};

void write_lines(char tag) {
  ++writers_ready;
  // Waits (briefly, in case only one worker runs) until both writers are running.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (writers_ready.load() < 2 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::yield();
  }
  for (int i = 0; i < 2000; ++i) {
    std::cout << tag << i << '\n';
    if (i % 100 == 0) std::this_thread::yield();
  }
  std::cerr << tag << "-err\n";
}

EntryResult writes_a() {
  write_lines('a');
  return std::nullopt;
}

EntryResult writes_b() {
  write_lines('b');
  return std::nullopt;
}

EntryResult prints_hello() {
  std::cout << "hello from a case\n";
  return std::nullopt;
}

__attribute__((noinline)) void check_deep_value(int value) {
  if (value != 7) runner::fail("value was not 7");
}

EntryResult backtrace_probe_case() {
  check_deep_value(3);
  return std::nullopt;
}

EntryResult prints_with_stdio() {
  std::printf("from printf\n");  // left in the C stream's buffer unless flushed
  return std::nullopt;
}

/// Says on standard error, past any capture, that it started.
EntryResult marks_start() {
  constexpr std::string_view mark = "a case started\n";
  static_cast<void>(::write(STDERR_FILENO, mark.data(), mark.size()));
  return std::nullopt;
}

EntryResult sleeps_briefly() {
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return std::nullopt;
}

/// Fails unless the OS-level name of its thread is its own name (cut to the OS limit).
EntryResult names_its_thread() {
  char name[16] = {};
  ::prctl(PR_GET_NAME, name);
  if (std::string_view(name) != "names_its_threa") runner::fail(std::string("thread named ") + name);
  return std::nullopt;
}

EntryResult named_too() {
  char name[16] = {};
  ::prctl(PR_GET_NAME, name);
  if (std::string_view(name) != "named_too") runner::fail(std::string("thread named ") + name);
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

/// Killed from outside as far as the runner can tell: no handler sees SIGKILL.
EntryResult kill_case() {
  about_to_fault();
  ::kill(::getpid(), SIGKILL);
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

/// Signals the supervisor (SIGTERM, as a service stop would) and waits to be stopped.
ssize_t signal_supervisor(void*, const char*, std::size_t) {
  if (::getpid() == started_as) return -1;  // run in this process: nobody to signal
  ::kill(started_as, SIGTERM);
  for (;;) ::pause();
}

/// Leaves a byte in a stream of its own: the worker process flushes every stream as it
/// ends, after its last result went out, and that flush signals the supervisor. The signal
/// thus lands, every time, after the last case and before the worker process ended.
EntryResult signals_after_the_last_result() {
  cookie_io_functions_t functions{};
  functions.write = signal_supervisor;
  std::FILE* stream = ::fopencookie(nullptr, "w", functions);
  if (stream == nullptr) runner::fail("no stream");
  std::fputc('x', stream);
  return std::nullopt;
}

EntryResult sleeps_long() {
  std::this_thread::sleep_for(std::chrono::seconds(30));
  return std::nullopt;
}

/// Cases named by a prefix and a number, all passing: a large registry for timing runs.
std::vector<std::string> many_names;
std::vector<CaseDescriptor> many_cases;

void run(std::vector<CaseDescriptor> cases) {
  std::vector<const CaseDescriptor*> registry;
  for (const CaseDescriptor& c : cases) registry.push_back(&c);
  runner::run_tests(registry);
}

void suite_main() {
  const char* chosen = std::getenv("RUNNER_FIXTURE");
  const std::string_view suite = chosen ? chosen : "basic";
  if (suite == "basic") {
    run({make_case("alpha", passes), make_case("beta", passes), make_case("gamma", passes)});
  } else if (suite == "failing") {
    run({make_case("alpha", passes), make_case("fails_with_message", fails_with_message)});
  } else if (suite == "throws") {
    run({make_case("alpha", passes), make_case("throws_int", throws_int),
         make_case("throws_runtime_error", throws_runtime_error), make_case("zeta", passes)});
  } else if (suite == "crash") {
    run({make_case("alpha", passes), make_case("dereferences_null", dereferences_null)});
  } else if (suite == "overflow") {
    run({make_case("alpha", passes), make_case("overflows_stack", overflows_stack)});
  } else if (suite == "output") {
    run({make_case("writes_a", writes_a), make_case("writes_b", writes_b),
         make_case("prints_hello", prints_hello)});
  } else if (suite == "backtrace") {
    run({make_case("backtrace_probe_case", backtrace_probe_case)});
  } else if (suite == "slow") {
    run({make_case("sleeps_briefly", sleeps_briefly), make_case("alpha", passes)});
  } else if (suite == "thread_name") {
    run({make_case("names_its_thread", names_its_thread), make_case("named_too", named_too)});
  } else if (suite == "stdio") {
    run({make_case("prints_with_stdio", prints_with_stdio), make_case("zeta", passes)});
  } else if (suite == "marks") {
    run({make_case("marks_first", marks_start), make_case("marks_second", marks_start)});
  } else if (suite.starts_with("fault_")) {
    // RUNNER_FIXTURE=fault_KIND: a companion in flight beside the faulty case, then a
    // passing and a failing case that a new worker process has to run.
    const std::string_view kind = suite.substr(6);
    const std::pair<std::string_view, runner::CaseEntry> faults[] = {
        {"segv", segv_case}, {"bus", bus_case}, {"fpe", fpe_case},
        {"overflow", overflow_case}, {"abort", abort_case}, {"terminate", terminate_case},
        {"exit0", exit0_case}, {"underscore_exit3", underscore_exit3_case}, {"kill", kill_case},
        {"hang", hang_case}};
    static std::string faulty_name;
    for (const auto& [name, entry] : faults) {
      if (name != kind) continue;
      faulty_name = "faulty_" + std::string(name);
      run({make_case("companion", companion), make_case(faulty_name, entry),
           make_case("omega", passes), make_case("fails_with_message", fails_with_message)});
    }
  } else if (suite == "flood") {
    run({make_case("floods_then_exits", floods_then_exits), make_case("omega", passes),
         make_case("floods_then_fails", floods_then_fails)});
  } else if (suite == "sleepy") {
    run({make_case("alpha", passes), make_case("sleeps_long", sleeps_long),
         make_case("sleeps_long_too", sleeps_long), make_case("zeta", passes)});
  } else if (suite == "late_signal") {
    run({make_case("alpha", passes), make_case("signals_after_the_last_result",
                                                signals_after_the_last_result)});
  } else if (suite == "main_fails") {
    runner::fail("the suite could not start");
  } else if (suite == "many") {
    const char* count = std::getenv("RUNNER_FIXTURE_COUNT");
    const int n = count ? std::atoi(count) : 1000;
    for (int i = 0; i < n; ++i) many_names.push_back("case_" + std::to_string(1000000 + i));
    for (const std::string& name : many_names) many_cases.push_back(make_case(name, passes));
    run(many_cases);
  }
}

}  // namespace

int main(int argc, char** argv) { return runner::start(argc, argv, suite_main); }
