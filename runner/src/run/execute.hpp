#pragma once
// Running the selected cases on a pool of worker threads, in this process or in supervised
// worker processes, and handing their results to one reporter from a single thread.

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "runner/case.hpp"
#include "runner/report.hpp"
#include "reports/sinks.hpp"

namespace runner::detail {

/// The selected cases in start order: the registry's descriptors, not copies.
using CaseList = std::span<const CaseDescriptor* const>;

/// A monotonic clock, injectable so that reported times are reproducible in tests.
using Clock = std::chrono::nanoseconds (*)();

/// The process's monotonic clock.
std::chrono::nanoseconds steady_now();

/// How the engine runs the cases.
struct ExecConfig {
  /// Worker count; 1 runs the cases one after another in order on a single worker.
  std::size_t workers = 1;
  bool capture = true;
  Clock clock = steady_now;
  /// Running time after which a case is reported as long-running (two or more workers).
  std::chrono::nanoseconds long_running = std::chrono::seconds(60);
  /// Measure each case's time for the reporters.
  bool report_time = false;
  /// A passed case that took this long or longer fails (time limits as errors).
  std::optional<std::chrono::nanoseconds> time_limit;
  /// Start no further case after the first failure.
  bool fail_fast = false;
  /// Run the cases in worker processes under this one's supervision.
  bool supervise = false;
  /// Supervised: a case still running after this long is stopped and fails.
  std::optional<std::chrono::nanoseconds> case_timeout;
  /// Set when the options decide for every case whether it is ignored (Selection::ignored).
  std::optional<bool> ignored;
  /// Whether `desc` is ignored in this run.
  bool is_ignored(const CaseDescriptor& desc) const { return ignored.value_or(desc.ignored); }
};

/// The report's sinks: flushed once per batch of results, watched for write errors.
struct ReportOutput {
  std::vector<BatchSink*> sinks;
  /// Flushes what the reporters asked to flush.
  void commit();
  /// Whether any sink failed to write; the run then starts no further case.
  bool failed() const;
};

/// What execute_cases leaves for the run's end.
struct ExecOutcome {
  /// total, passed, failed, ignored, elapsed; filtered_out is left 0. An interrupted run
  /// counts in total only the cases it reported.
  RunSummary summary;
  /// A supervised run was stopped by SIGINT or SIGTERM, or could not start a worker process.
  bool interrupted = false;
};

/// Runs `cases` (already selected, in start order) and reports them through `reporter`:
/// case_start, case_timeout and case_result, not run_start or run_end.
ExecOutcome execute_cases(CaseList cases, const ExecConfig& config, Reporter& reporter,
                         ReportOutput& output);

}  // namespace runner::detail
