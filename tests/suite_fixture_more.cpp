// The second file of the RUNNER_CASE fixture (see suite_fixture.cpp); one case stands in a
// namespace, which its name does not carry.
#include <stdexcept>

#include "runner/suite.hpp"

RUNNER_CASE(omega_throws) { throw std::runtime_error("omega's own error"); }

RUNNER_CASE(epsilon_checks) { runner::check(1 > 2, "one is not above two"); }

namespace more {

RUNNER_CASE(eta_in_namespace, runner::expect_failure()) { runner::check(false); }

}  // namespace more

RUNNER_CASE(aardvark_first) {}
