// An outside suite of a dozen cases, written with the installed case_runner package: some
// pass, some fail their checks, and one each crashes, exits and hangs, which costs that case
// alone. check_reports.py runs it and checks every report.
#include <case_runner/suite.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

int sum(const std::vector<int>& values) { return std::accumulate(values.begin(), values.end(), 0); }

std::string greet(const std::string& name) { return "hello, " + name; }

}  // namespace

RUNNER_CASE(adds_up) {
  std::printf("adding 2 and 2\n");  // the case's own output, shown with --show-output
  runner::check_eq(sum({2, 2}), 4);
}

RUNNER_CASE(parses_numbers) {
  runner::check_eq(std::stoi("42"), 42);
  runner::check_eq(std::to_string(7), "7");
  runner::check(std::stod("2.5") > 2.0);
}

RUNNER_CASE(sum_is_off) { runner::check_eq(sum({1, 2, 3}), 7); }

RUNNER_CASE(greeting_differs) { runner::check_eq(greet("world"), "hello world"); }

RUNNER_CASE(queue_is_drained) {
  const std::deque<int> queue{1};
  runner::check(queue.empty(), "the queue should be drained");
}

RUNNER_CASE(unit_is_known) {
  const std::string unit = "parsec";
  if (unit != "metre") runner::fail("no unit named '" + unit + "'");
}

RUNNER_CASE(throws_exception) { throw std::runtime_error("the configuration file is missing"); }

RUNNER_CASE(dereferences_null) {
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
}

RUNNER_CASE(calls_exit) { std::exit(0); }

// Stopped by the runner once TEST_TIMEOUT_MS has passed.
RUNNER_CASE(hangs) { std::this_thread::sleep_for(std::chrono::hours(1)); }

RUNNER_CASE(needs_network, runner::ignored("no network here")) {
  runner::fail("an ignored case ran");
}

RUNNER_CASE(known_rounding_bug, runner::expect_failure("left: 0.30000000000000004")) {
  runner::check_eq(0.1 + 0.2, 0.3);
}
