#pragma once
// The worker process: forked by the supervisor, it runs its plan on the worker pool and
// sends the events through a pipe in frames (event_frame.hpp), then ends.

#include <sys/types.h>

#include <span>
#include <vector>

#include "run/execute.hpp"
#include "runner/case.hpp"
#include "worker/worker_board.hpp"

namespace runner::detail {

/// What the supervisor hands to a new worker process.
struct WorkerProcessSetup {
  /// Write end of the events pipe.
  int events_fd = -1;
  /// Read end of the acknowledgement pipe (one worker without capture), else -1: each
  /// "started" frame then waits for one byte, so that the case's name is on the console
  /// before the case writes there itself.
  int ack_fd = -1;
  pid_t supervisor = 0;
};

/// The worker process's whole life: runs the cases at `plan` and ends the process.
[[noreturn]] void worker_process_main(CaseList cases,
                                      std::span<const std::size_t> plan, const ExecConfig& config,
                                      WorkerBoard& board, const WorkerProcessSetup& setup);

}  // namespace runner::detail
