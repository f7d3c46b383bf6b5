#pragma once
// Running the selected cases, in supervised worker processes or in this process, and handing
// their results to one reporter from a single thread.

#include "core/report_desk.hpp"
#include "core/run_types.hpp"
#include "reports/reporter.hpp"
#include "runner/report.hpp"

namespace runner::detail {

/// Runs `cases` (already selected, in start order) and reports them through `reporter`:
/// case_start, case_running_long and case_result, not run_start or run_end. Returns the counters
/// (filtered_out left 0); a run stopped by a signal counts in total only what it reported.
RunSummary execute_cases(CaseList cases, const ExecConfig& config, Reporter& reporter,
                         ReportOutput& output);

}  // namespace runner::detail
