// A RUNNER_CASE suite in one file whose cases stand in name order, so that the registry is
// the linker's section as it is. Built a second time with SUITE_TWIN, which adds a case of
// a name already taken, in another namespace: the program must refuse to start.
#include "runner/suite.hpp"

RUNNER_CASE(first) {}

#ifdef SUITE_TWIN
namespace twin {
RUNNER_CASE(first) {}
}  // namespace twin
#endif

RUNNER_CASE(second) { runner::check(true); }

RUNNER_CASE(third, runner::expect_failure()) { runner::check(false); }
