#pragma once
// What the end of a worker process, or a run that cannot go on, means for the cases.

#include <cstddef>
#include <string>

#include "supervision/supervised_run.hpp"

namespace runner::detail {

/// Worker `serial` ended with wait status `status`: its records are read, and the case it
/// was running fails with the reason (`stop_signal`: the run was stopped by that signal).
void settle_end(SupervisedRun& run, std::size_t serial, int status, int stop_signal);

/// The cases taken by workers that all ended before recording them fail with the last
/// worker's end.
void fail_lost(SupervisedRun& run);
/// Every case not taken yet fails with `line`: no worker process can run it.
void fail_untaken(SupervisedRun& run, const std::string& line);
/// The board could not be mapped (`error`): every case fails with the reason, as when no
/// worker process can start.
void fail_without_board(SupervisedRun& run, int error);
/// A case wrote over the board: what it says can no longer be told from what happened. The
/// workers are ended, and every case without a result fails with the reason.
void fail_for_board(SupervisedRun& run);
/// Every case is ignored or never run: no worker process is needed.
void report_unrun(SupervisedRun& run);

}  // namespace runner::detail
