// A small check executable of the runner's own, run end to end by runner_exec_test. The
// environment variable RUNNER_FIXTURE picks its registry.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "runner/runner.hpp"
#include "runner/runtime.hpp"

// The running case's name, as the runner keeps it for its own reports.
#include "core/thread_record.hpp"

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
/// Waits, up to two seconds, until the OS knows this thread by `expected`: a case that lasts
/// is named by the supervisor's next look.
EntryResult waits_to_be_named(std::string_view expected) {
  char name[16] = {};
  for (int i = 0; i < 200; ++i) {
    ::prctl(PR_GET_NAME, name);
    if (std::string_view(name) == expected) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  runner::fail(std::string("thread named ") + name);
}

EntryResult names_its_thread() { return waits_to_be_named("names_its_threa"); }

EntryResult named_too() { return waits_to_be_named("named_too"); }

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


// ---- cases for the truth of the report under every event ----------------------------------

/// Appends the running case's name (its thread's name) to the file RUNNER_FIXTURE_TALLY
/// names: how often each case really ran.
void tally() {
  const char* path = std::getenv("RUNNER_FIXTURE_TALLY");
  if (path == nullptr) return;
  const std::string line = std::string(runner::detail::thread_name()) + "\n";
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  static_cast<void>(::write(fd, line.data(), line.size()));
  ::close(fd);
}

/// Tallied, so that a test can interrupt the run once it is in these cases.
EntryResult sleeps_long() {
  tally();
  std::this_thread::sleep_for(std::chrono::seconds(30));
  return std::nullopt;
}

EntryResult tallies() {
  tally();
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

// ---- cases that touch the runner's descriptors, memory and texts ---------------------------

/// Opens /dev/null for writing.
int dev_null() { return ::open("/dev/null", O_WRONLY | O_CLOEXEC); }

EntryResult seeks_back() {
  std::cout << "written, then the position moves back" << std::endl;
  ::lseek(STDOUT_FILENO, 0, SEEK_SET);
  return std::nullopt;
}

EntryResult truncates() {
  static_cast<void>(::ftruncate(STDOUT_FILENO, 0));
  ::lseek(STDOUT_FILENO, 0, SEEK_SET);
  return std::nullopt;
}

EntryResult redirects_stdout() {
  const int fd = dev_null();
  ::dup2(fd, STDOUT_FILENO);
  ::close(fd);
  return std::nullopt;
}

EntryResult redirects_stderr() {
  const int fd = dev_null();
  ::dup2(fd, STDERR_FILENO);
  ::close(fd);
  return std::nullopt;
}

EntryResult reopens_stdout() {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return "freopen failed";
  return std::nullopt;
}

EntryResult closes_every_other_descriptor() {
  ::close_range(3, ~0U, 0);
  return std::nullopt;
}

EntryResult seeks_far_then_fails() {
  std::cout << "before the seek" << std::endl;
  ::lseek(STDOUT_FILENO, std::int64_t{5} << 30, SEEK_CUR);
  std::cout << "after the seek" << std::endl;
  runner::fail("failed after a seek");
}

/// Writes a line to each stream and fails: the case after one that touched descriptors.
template <char tag>
EntryResult writes_both_and_fails() {
  std::cout << "out of " << tag << std::endl;
  std::cerr << "err of " << tag << std::endl;
  runner::fail(std::string("failed after ") + tag);
}

/// A failure text of 1,200 bytes, returned rather than thrown.
EntryResult returns_a_text() {
  return "a failure text returned by the case, one of many " + std::string(1139, '.') +
         " kept whole";
}

EntryResult returns_a_huge_text() {
  std::string text = "a long text begins";
  text.append(3 << 20, '.');
  text += "the long text ends here";
  return text;
}

/// Marked as expected to fail with this text: it returns it.
EntryResult returns_the_expected_text() { return "expected: the returned text"; }

/// Writes `mib` MiB to standard output in 1 MiB pieces.
void write_mib(int mib) {
  const std::string piece(1 << 20, 'w');
  for (int i = 0; i < mib; ++i) {
    std::size_t done = 0;
    while (done < piece.size()) {
      const ssize_t n = ::write(STDOUT_FILENO, piece.data() + done, piece.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
}

EntryResult writes_100_mib() {
  write_mib(100);
  return std::nullopt;
}

/// Passes once this worker's capture file holds less than 64 MiB: the output of the cases
/// before it, delivered, was given back.
EntryResult finds_the_capture_released() {
  for (int i = 0; i < 500; ++i) {
    struct stat info {};
    if (::fstat(STDOUT_FILENO, &info) != 0) return "cannot read the capture file";
    if (info.st_blocks * 512 < (std::int64_t{64} << 20)) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "the capture file still holds the output of earlier cases";
}

/// A stream whose first write stops the process: the worker flushes it after its last case.
ssize_t stop_on_write(void*, const char*, std::size_t size) {
  ::raise(SIGSTOP);
  return static_cast<ssize_t>(size);
}

EntryResult leaves_a_stopping_stream() {
  FILE* stream = ::fopencookie(nullptr, "w", {nullptr, stop_on_write, nullptr, nullptr});
  if (stream == nullptr) return "fopencookie failed";
  std::fputc('x', stream);  // left in the stream's buffer
  return std::nullopt;
}

/// Fills every shared anonymous mapping of the process (the run board) with the byte in
/// RUNNER_FIXTURE_BYTE, once the supervisor has seen the case start.
EntryResult scribbles_on_the_board() {
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const char* byte_text = std::getenv("RUNNER_FIXTURE_BYTE");
  const int byte = byte_text ? std::atoi(byte_text) : 0;
  FILE* maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) return "cannot read /proc/self/maps";
  char line[512];
  int filled = 0;
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    unsigned long from = 0;
    unsigned long to = 0;
    char perms[5] = {};
    if (std::sscanf(line, "%lx-%lx %4s", &from, &to, perms) != 3) continue;
    if (std::string_view(perms) != "rw-s" || std::strstr(line, "/dev/zero") == nullptr) continue;
    std::memset(reinterpret_cast<void*>(from), byte, to - from);
    ++filled;
  }
  std::fclose(maps);
  if (filled == 0) return "no shared mapping found";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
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
    run({make_case("alpha", passes), make_case("signals_the_supervisor", signals_the_supervisor)});
  } else if (suite == "passes_then_lingers") {
    // The suite main goes on after a passing run: says so, then waits to be signalled.
    run({make_case("alpha", passes)});
    tally();
    std::this_thread::sleep_for(std::chrono::seconds(3));
  } else if (suite == "held_look") {
    run({make_case("a_finishes_second", finishes_second_then_lets_go),
         make_case("b_stops_the_supervisor", stops_the_supervisor)});
  } else if (suite == "main_fails") {
    runner::fail("the suite could not start");
  } else if (suite == "forks") {
    run({make_case("a_child_crashes", child_crashes), make_case("b_child_exits", child_exits),
         make_case("c_exits_3", exits_3), make_case("d_child_returns", child_returns),
         make_case("e_passes", passes)});
  } else if (suite == "daemon") {
    run({make_case("a_forks_a_daemon", forks_a_daemon),
         make_case("b_writes_then_aborts", writes_then_aborts), make_case("c_passes", passes)});
  } else if (suite == "every_way") {
    run({make_case("a_prints_every_way", prints_every_way),
         make_case("b_prints_then_fails", prints_then_fails)});
  } else if (suite == "tally_crash") {
    static std::vector<std::string> names;
    static std::vector<CaseDescriptor> cases;
    for (int i = 0; i < 300; ++i) names.push_back("q_" + std::to_string(1000 + i));
    for (const std::string& name : names) cases.push_back(make_case(name, tallies));
    static const std::string last = "z_crashes";
    cases.push_back(make_case(last, tallies_then_aborts));
    run(cases);
  } else if (suite == "tally_slow") {
    static std::vector<std::string> names;
    static std::vector<CaseDescriptor> cases;
    for (int i = 0; i < 2000; ++i) names.push_back("s_" + std::to_string(10000 + i));
    for (const std::string& name : names) cases.push_back(make_case(name, tallies_slowly));
    run(cases);
  } else if (suite == "fail_fast") {
    run({make_case("a_sleeps_100ms", sleeps_100ms), make_case("b_fails_after_10ms", fails_after_10ms),
         make_case("c_tallies", tallies), make_case("d_tallies", tallies),
         make_case("e_tallies", tallies)});
  } else if (suite == "fail_fast_text") {
    run({make_case("a_sleeps_100ms", sleeps_100ms),
         make_case("b_returns_text_after_10ms", returns_text_after_10ms),
         make_case("c_tallies", tallies), make_case("d_tallies", tallies),
         make_case("e_tallies", tallies)});
  } else if (suite == "ensure_time") {
    run({make_case("a_sleeps_100ms", sleeps_100ms),
         make_case("b_sleeps_100ms_then_fails", sleeps_100ms_then_fails),
         make_case("c_tallies", tallies)});
  } else if (suite == "leaves_open") {
    run({make_case("a_leaves_a_file_open", leaves_a_file_open), make_case("b_passes", passes)});
  } else if (suite == "fail_fast_kill") {
    run({make_case("a_sleeps_100ms", sleeps_100ms), make_case("b_killed", kill_case),
         make_case("c_tallies", tallies), make_case("d_tallies", tallies),
         make_case("e_tallies", tallies)});
  } else if (suite == "note_once") {
    run({make_case("a_fails", fails_with_message), make_case("b_ends_by_exit_3", ends_by_exit_3),
         make_case("c_fails", fails_with_message)});
  } else if (suite == "stray") {
    // Whichever worker keeps the thread is running a case when it aborts.
    run({make_case("a_leaves_a_thread", leaves_a_thread), make_case("b_sleeps_400ms", sleeps_400ms),
         make_case("c_sleeps_400ms", sleeps_400ms)});
  } else if (suite == "stray_then_crash") {
    // Then a case that crashes on its own thread, in a worker that may have the stray's slot.
    run({make_case("a_leaves_a_thread", leaves_a_thread), make_case("b_sleeps_400ms", sleeps_400ms),
         make_case("c_sleeps_400ms", sleeps_400ms), make_case("d_aborts", tallies_then_aborts)});
  } else if (suite == "limit_race") {
    run({make_case("a_hangs_for_3s", hangs_for_3s), make_case("b_sleeps_300ms", sleeps_300ms)});
  } else if (suite == "hangs_first") {
    run({make_case("a_hangs_for_3s", hangs_for_3s), make_case("b_passes", passes)});
  } else if (suite == "descriptors") {
    run({make_case("a_seeks_back", seeks_back), make_case("a_then", writes_both_and_fails<'a'>),
         make_case("b_truncates", truncates), make_case("b_then", writes_both_and_fails<'b'>),
         make_case("c_redirects_stdout", redirects_stdout),
         make_case("c_then", writes_both_and_fails<'c'>),
         make_case("d_redirects_stderr", redirects_stderr),
         make_case("d_then", writes_both_and_fails<'d'>),
         make_case("e_reopens_stdout", reopens_stdout),
         make_case("e_then", writes_both_and_fails<'e'>),
         make_case("f_closes_every_other_descriptor", closes_every_other_descriptor),
         make_case("f_then", writes_both_and_fails<'f'>)});
  } else if (suite == "seeks_far") {
    run({make_case("g_seeks_far_then_fails", seeks_far_then_fails), make_case("h_passes", passes)});
  } else if (suite == "texts") {
    static std::vector<std::string> names;
    static std::vector<CaseDescriptor> cases;
    for (int i = 0; i < 1000; ++i) names.push_back("t_" + std::to_string(100000 + i));
    for (const std::string& name : names) cases.push_back(make_case(name, returns_a_text));
    cases.push_back(make_case("u_huge", returns_a_huge_text));
    CaseDescriptor expected = make_case("v_expected", returns_the_expected_text);
    expected.expected_failure = runner::ExpectedFailure::yes_with_message;
    expected.expected_message = "the returned text";
    cases.push_back(expected);
    run(cases);
  } else if (suite == "big_output") {
    run({make_case("a_writes_100_mib", writes_100_mib), make_case("b_writes_100_mib", writes_100_mib),
         make_case("c_finds_the_capture_released", finds_the_capture_released)});
  } else if (suite == "stops_between") {
    run({make_case("a_leaves_a_stopping_stream", leaves_a_stopping_stream),
         make_case("b_passes", passes)});
  } else if (suite == "scribble") {
    run({make_case("scribbles_on_the_board", scribbles_on_the_board)});
  } else if (suite == "many") {
    const char* count = std::getenv("RUNNER_FIXTURE_COUNT");
    const int n = count ? std::atoi(count) : 1000;
    for (int i = 0; i < n; ++i) many_names.push_back("case_" + std::to_string(1000000 + i));
    for (const std::string& name : many_names) many_cases.push_back(make_case(name, passes));
    if (!many_cases.empty()) many_cases.front().entry = tallies;  // the run has started
    run(many_cases);
  } else {
    // A misspelt registry must not pass as a run of nothing.
    runner::fail("no registry named RUNNER_FIXTURE=" + std::string(suite));
  }
}

}  // namespace

int main(int argc, char** argv) { return runner::start(argc, argv, suite_main); }
