#pragma once
// The worker process: forked by the supervisor, it takes cases one at a time from the run
// board and runs each on its main thread, recording start and end on the board as they
// happen, until none is left.

#include <sys/types.h>

#include <cstdint>

#include "core/run_types.hpp"
#include "worker/run_board.hpp"

namespace runner::detail {

/// What the supervisor hands to a new worker process.
struct WorkerStart {
  /// The worker's slot on the board.
  std::size_t slot = 0;
  /// The supervisor's number for this worker process, kept in its records.
  std::uint32_t serial = 0;
  /// The capture file: failure texts go into it, and with capture descriptors 1 and 2 are
  /// made to point at it.
  int capture_fd = -1;
  /// Written to wake the supervisor up (an eventfd): once no case is left, after a case that
  /// ran for a while, and before each case when `ack_fd` is set.
  int wake_fd = -1;
  /// One worker without capture: before each case, a byte from here says that the case's
  /// name is on the console, so that the case's own output follows it.
  int ack_fd = -1;
  pid_t supervisor = 0;
};

/// The worker process's whole life: runs cases from `board` and ends the process.
[[noreturn]] void worker_process_main(CaseList cases, const ExecConfig& config, RunBoard& board,
                                      const WorkerStart& start);

}  // namespace runner::detail
