#pragma once
// The runner entry.

#include "case.hpp"

namespace runner {

/// Runs the registry under the process's command line (as given to `start`). Returns
/// when every selected case passed, help was shown or the listing succeeded; otherwise
/// ends the process with status 101.
void run_tests(Registry registry);

}  // namespace runner
