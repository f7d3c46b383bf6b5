// The fixture's cases that pass or fail on their own: results, thrown values, output from two
// workers at once, backtraces, thread names, and a registry as large as a test asks for.
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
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

// The running case's name, as the runner keeps it.
#include "core/thread_record.hpp"

namespace fixture {
namespace {

using runner::CaseDescriptor;
using runner::EntryResult;

EntryResult throws_int() { throw 42; }

EntryResult throws_runtime_error() { throw std::runtime_error("runtime error from a case"); }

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

/// Its whole output is one byte, read back in one piece of one byte.
EntryResult writes_one_byte() {
  return ::write(STDOUT_FILENO, "x", 1) == 1 ? EntryResult() : EntryResult("write failed");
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
/// The thread's name is the case's (the kernel keeps 15 bytes) from the case's first
/// instruction: no wait, no second look.
EntryResult has_its_name() {
  char name[16] = {};
  ::prctl(PR_GET_NAME, name);
  const std::string_view expected = runner::detail::thread_name().substr(0, 15);
  if (std::string_view(name) == expected) return std::nullopt;
  std::string text = "the thread is named ";
  text += name;
  text += ", not ";
  text += expected;
  return text;
}

/// 200 quick cases, of lengths on both sides of the kernel's 15 bytes, each named apart
/// within them.
std::vector<std::string> named_names;
std::vector<CaseDescriptor> named_cases;

void thread_names() {
  for (int i = 100; i < 300; ++i) {
    std::string name = "n";
    name += std::to_string(i);
    name += '_';
    name.append(static_cast<std::size_t>(i % 20), 'x');
    named_names.push_back(std::move(name));
  }
  for (const std::string& name : named_names) named_cases.push_back(make_case(name, has_its_name));
  run(named_cases);
}

/// Cases named by a prefix and a number, all passing: a large registry for timing runs.
std::vector<std::string> many_names;
std::vector<CaseDescriptor> many_cases;

void many() {
  const char* count = std::getenv("RUNNER_FIXTURE_COUNT");
  const int n = count ? std::atoi(count) : 1000;
  for (int i = 0; i < n; ++i) many_names.push_back("case_" + std::to_string(1000000 + i));
  for (const std::string& name : many_names) many_cases.push_back(make_case(name, passes));
  if (!many_cases.empty()) many_cases.front().entry = tallies;  // the run has started
  run(many_cases);
}

/// Writes its own line with one system call, the quickest way a case can write.
template <int index>
EntryResult writes_its_index() {
  char line[16];
  const int size = std::snprintf(line, sizeof line, "w%d\n", index);
  if (::write(STDOUT_FILENO, line, static_cast<std::size_t>(size)) != size) return "write failed";
  return std::nullopt;
}

/// 300 quick cases that each write one line, each between two quick silent ones.
template <int... index>
void quick_writers(std::integer_sequence<int, index...>) {
  static std::vector<std::string> names;
  static std::vector<CaseDescriptor> cases;
  for (const int i : {index...}) {
    for (const char* kind : {"s_", "w_", "z_"}) names.push_back(kind + std::to_string(1000 + i));
  }
  const runner::CaseEntry writers[] = {writes_its_index<index>...};
  for (std::size_t i = 0; i < names.size(); ++i) {
    cases.push_back(make_case(names[i], i % 3 == 1 ? writers[i / 3] : passes));
  }
  run(cases);
}

const Suite suites[] = {
    {"basic",
     [] { run({make_case("alpha", passes), make_case("beta", passes), make_case("gamma", passes)}); }},
    {"failing",
     [] { run({make_case("alpha", passes), make_case("fails_with_message", fails_with_message)}); }},
    {"throws",
     [] {
       run({make_case("alpha", passes), make_case("throws_int", throws_int),
            make_case("throws_runtime_error", throws_runtime_error), make_case("zeta", passes)});
     }},
    {"output",
     [] {
       run({make_case("writes_a", writes_a), make_case("writes_b", writes_b),
            make_case("prints_hello", prints_hello), make_case("writes_one_byte", writes_one_byte)});
     }},
    {"backtrace", [] { run({make_case("backtrace_probe_case", backtrace_probe_case)}); }},
    {"slow", [] { run({make_case("sleeps_briefly", sleeps_briefly), make_case("alpha", passes)}); }},
    {"thread_name", thread_names},
    {"stdio",
     [] { run({make_case("prints_with_stdio", prints_with_stdio), make_case("zeta", passes)}); }},
    {"marks",
     [] { run({make_case("marks_first", marks_start), make_case("marks_second", marks_start)}); }},
    {"main_fails", [] { runner::fail("the suite could not start"); }},
    {"many", many},
    {"quick_writers", [] { quick_writers(std::make_integer_sequence<int, 300>{}); }},
};

}  // namespace

std::span<const Suite> plain_suites() { return suites; }

}  // namespace fixture
