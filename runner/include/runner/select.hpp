#pragma once
// Which cases a run takes, in registry order.

#include <cstddef>
#include <vector>

#include "runner/case.hpp"
#include "runner/options.hpp"

namespace runner {

/// The run list after filters, skips and ignored handling.
struct Selection {
  std::vector<CaseDescriptor> cases;
  std::size_t filtered_out = 0;
};

/// Selects from `registry` by `options` without running anything.
Selection select_cases(Registry registry, const Options& options);

}  // namespace runner
