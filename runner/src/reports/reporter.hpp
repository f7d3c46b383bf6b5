#pragma once
// One report format. Reporters get finished records on the coordinating thread only, so
// they hold no locks.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "runner/case.hpp"
#include "runner/report.hpp"

namespace runner {

/// How long a case runs before the console says so, once.
inline constexpr std::chrono::seconds long_running_after{60};

/// Calls arrive in order: run start, then per case start/long-running notice/result
/// (results in completion order), then run end; or discovery start, cases, discovery end.
/// A format overrides what it shows; the rest are no-ops.
class Reporter {
 public:
  virtual ~Reporter() = default;
  virtual void run_start(std::size_t /*selected*/, std::optional<std::uint64_t> /*seed*/) {}
  virtual void case_start(const CaseDescriptor& /*desc*/) {}
  /// The case has run for `long_running_after` and is still running.
  virtual void case_running_long(const CaseDescriptor& /*desc*/) {}
  virtual void case_result(const CaseResult& result) = 0;
  /// Writes the finish; whether the run passed is the summary's to say.
  virtual void run_end(const RunSummary& /*summary*/) {}

  virtual void discovery_start() {}
  virtual void discovered(const CaseDescriptor& desc) = 0;
  virtual void discovery_end(std::size_t /*tests*/, std::size_t /*benchmarks*/,
                             std::size_t /*ignored*/) {}
};

}  // namespace runner
