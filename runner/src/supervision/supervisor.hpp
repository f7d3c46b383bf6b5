#pragma once
// The supervising process: it keeps the reporters and runs the cases in worker processes
// (worker_process.hpp), so that a case that crashes, exits or hangs costs only its own
// result.

#include <vector>

#include "run/execute.hpp"
#include "run/report_desk.hpp"

namespace runner::detail {

/// Runs `cases` under supervision and reports them through `desk`. A case that ends its
/// worker process fails with the reason, the cases in flight beside it run again, and a
/// new worker process goes on with the rest. SIGINT or SIGTERM stops the run: the cases in
/// flight fail as interrupted, and true is returned; as it is when no worker process could
/// be started.
bool supervise_cases(CaseList cases, const ExecConfig& config,
                     ReportDesk& desk);

}  // namespace runner::detail
