#pragma once
// The run's settings that come from the environment: the worker count and the time limit.
// Read through the console's lookup, so a test can give them without touching the process.

#include <chrono>
#include <cstddef>
#include <optional>

#include "entry/run_core.hpp"

namespace runner::detail {

/// The worker count, or none after writing the failure report for a bad TEST_THREADS.
std::optional<std::size_t> worker_count(const Options& options, Console& console);

/// The per-case time limit from TEST_TIMEOUT_MS (none when unset or 0); false after writing
/// the failure report for a bad value.
bool case_time_limit(Console& console, std::optional<std::chrono::nanoseconds>& limit);

}  // namespace runner::detail
