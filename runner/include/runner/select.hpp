#pragma once
// Which cases a run takes, in registry order.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runner/case.hpp"
#include "runner/options.hpp"

namespace runner {

/// The run list after filters, skips and ignored handling.
struct Selection {
  std::vector<CaseDescriptor> cases;
  std::size_t filtered_out = 0;
};

/// Selects from `registry` by `options` without running anything. Shuffles when
/// options.shuffle, except for a listing; when options.run_cases is false (and not listing)
/// marks every kept case ignored so that it is reported without being run.
Selection select_cases(Registry registry, const Options& options);

/// Reorders `cases` reproducibly for `seed`; the place of a case depends only on its name.
void shuffle_cases(std::vector<CaseDescriptor>& cases, std::uint64_t seed);

}  // namespace runner
