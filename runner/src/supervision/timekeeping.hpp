#pragma once
// Time under supervision: the time limit of a case, of a worker between cases, and the
// long-running notice.

#include <cstdint>

#include "supervision/supervised_run.hpp"

namespace runner::detail {

/// A run still going after this long gets its further workers; a quick one forks once.
constexpr std::int64_t more_workers_after_ns = 1'000'000;

/// Stops the workers past a time limit, writes the long-running notices; returns the
/// nanoseconds until the next deadline or look.
std::int64_t watch_times(SupervisedRun& run);

}  // namespace runner::detail
