#pragma once
// Running the selected cases, in supervised worker processes or in this process, and handing
// their results to one reporter from a single thread.

#include <vector>

#include "reports/sinks.hpp"
#include "run/run_types.hpp"
#include "runner/report.hpp"

namespace runner::detail {

/// The report's sinks: flushed once per batch of results, watched for write errors.
struct ReportOutput {
  std::vector<BatchSink*> sinks;
  /// Flushes what the reporters asked to flush.
  void commit();
  /// Whether any sink failed to write; the run then starts no further case.
  bool failed() const;
};

/// Runs `cases` (already selected, in start order) and reports them through `reporter`:
/// case_start, case_timeout and case_result, not run_start or run_end. Returns the counters
/// (filtered_out left 0); a run stopped by a signal counts in total only what it reported.
RunSummary execute_cases(CaseList cases, const ExecConfig& config, Reporter& reporter,
                         ReportOutput& output);

}  // namespace runner::detail
