// A second case named zeta_passes, in a namespace of its own: linked with suite_fixture.cpp,
// the program must not link. With TWIN_IN_THIS_FILE the first one stands here too, and the
// file must not compile.
#include "runner/suite.hpp"

#ifdef TWIN_IN_THIS_FILE
RUNNER_CASE(zeta_passes) {}
#endif

namespace twin {

RUNNER_CASE(zeta_passes) {}

}  // namespace twin
