#pragma once
// Starting and ending worker processes.

#include <cstddef>

#include "supervision/supervised_run.hpp"

namespace runner::detail {

/// Reaps, without waiting, the workers of earlier runs that were still exiting.
void reap_exiting_workers();

/// Starts a worker process in a free slot; false (errno set) when none can be had.
bool start_worker(SupervisedRun& run);

/// Kills every live worker and waits for each; calls `settle(serial, status)` for each one
/// reaped, or only closes its descriptors when `settle` is null.
void end_workers(SupervisedRun& run, void (*settle)(SupervisedRun&, std::size_t, int, int),
                 int stop_signal);

/// Hands the live workers of a finished run over to be reaped later: the report need not
/// wait while the kernel takes a process down.
void leave_exiting_workers(SupervisedRun& run);

/// Closes the supervisor's descriptors of worker `w`.
void close_worker_fds(Worker& w);

}  // namespace runner::detail
