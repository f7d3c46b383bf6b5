#pragma once
// Running the cases in this process, one at a time on the calling thread (forced in-process
// runs, and tests of the reports): a case that crashes or ends the process ends the run.

#include "core/report_desk.hpp"

namespace runner::detail {

/// Runs `cases` in order and reports them through `desk`; returns false (never interrupted).
bool run_in_this_process(CaseList cases, const ExecConfig& config, ReportDesk& desk);

}  // namespace runner::detail
