// A suite written with RUNNER_CASE, run end to end by runner_suite_test. Its cases stand in
// two files, out of name order: the registry is this file's cases as written, then those of
// suite_fixture_more.cpp (the files in the order the program's target names them). Each
// case's outcome is in the test's table.
#include <cstdio>

#include "runner/suite.hpp"

RUNNER_CASE(zeta_passes) { runner::check_eq(2 + 2, 4); }

RUNNER_CASE(beta_compares) { runner::check_eq(6, 7); }

RUNNER_CASE(delta_ignored, runner::ignored("waits for a fix")) { runner::fail("an ignored case ran"); }

RUNNER_CASE(alpha_writes) { std::printf("alpha was here\n"); }

RUNNER_CASE(gamma_expected, runner::expect_failure("left: 1")) { runner::check_eq(1, 2); }

RUNNER_CASE(kappa_expected_passes, runner::expect_failure()) {}

RUNNER_CASE(iota_expected_other, runner::expect_failure("not this text")) {
  runner::fail("something else");
}

RUNNER_CASE(theta_ignored_plain, runner::ignored()) {}
