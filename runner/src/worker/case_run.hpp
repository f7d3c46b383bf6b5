#pragma once
// Running one case on the calling thread: the entry called, whatever it throws caught, the
// failure report written to standard error (the case's own output when captured), the result
// held against the case's expected-failure mark.

#include <chrono>
#include <optional>
#include <string>

#include "core/run_types.hpp"

namespace runner::detail {

/// How a case ended, as far as the thread that ran it can tell.
struct CaseEnd {
  Outcome outcome = Outcome::ok;
  /// The failure text of failed_with_message, else empty.
  std::string message;
  std::optional<std::chrono::nanoseconds> time;
};

/// Runs `desc` (neither ignored nor no-run) on the calling thread. The OS-level name of the
/// thread is the caller's business (in a worker, the supervisor names a case it sees
/// running). Its C
/// stdio output is flushed before the failure report, so the report follows what led to it.
CaseEnd run_case(const CaseDescriptor& desc, const ExecConfig& config);

/// The result of a case that is not run: ignored, or compiled but never run (passes).
Finished unrun_result(std::size_t index, const CaseDescriptor& desc, const ExecConfig& config);

}  // namespace runner::detail
