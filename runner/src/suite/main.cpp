// The ready main of a suite written with RUNNER_CASE (library case_runner::main): runs the
// program's registered cases under its command line.
#include "runner/runner.hpp"
#include "runner/runtime.hpp"
#include "runner/suite.hpp"

int main(int argc, char** argv) {
  return runner::start(argc, argv, [] { runner::run_tests(runner::registered_cases()); });
}
