#pragma once
// The supervising process: it keeps the reporters and runs the cases in worker processes
// (worker/worker_process.hpp), one case at a time each, so that a case that crashes, exits
// or hangs costs only its own result and no case ever runs twice.

#include "core/report_desk.hpp"

namespace runner::detail {

/// Runs `cases` under supervision and reports them through `desk`. A case that ends its
/// worker process fails with the reason and a new worker process goes on with the rest.
/// SIGINT, SIGTERM or SIGHUP stop the run: the cases in flight fail as interrupted, and
/// true is returned. No worker process at all: every case left fails with the reason.
bool supervise_cases(CaseList cases, const ExecConfig& config, ReportDesk& desk);

}  // namespace runner::detail
