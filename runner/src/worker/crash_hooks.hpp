#pragma once
// The hooks that watch a case ending its process: in this process (crash handlers, the exit
// guard) and in a worker process (a fault on a thread the case left running, exit()).

#include <signal.h>

#include <string_view>

#include "core/thread_record.hpp"
#include "runner/case.hpp"
#include "worker/run_board.hpp"

namespace runner::detail {

/// In this process: the fatal-signal handlers that name the crashed thread on the console's
/// standard error (set_console_stderr) and end the process with 101, installed once (where
/// nothing else handles the signals).
void install_crash_handlers();
/// Where the crash handlers and the exit guard write: the console's standard error while
/// descriptor 2 is lent to a case's capture.
void set_console_stderr(int fd);

/// Marks the case named `*case_name` as running in this process (null: none). A case that
/// calls exit() then ends the run with status 101 and a line saying so, never with the
/// status it chose.
void guard_exit_during(const std::string_view* case_name);

/// In a worker process: `slot` is this worker's. Its crash handler notes a fault on a thread
/// other than the worker's own, then lets the signal end the process; a case that calls
/// exit() ends the process there and then, with its status, before exit hooks registered
/// earlier (static destructors, a sanitizer's end-of-process checks) delay its end. With
/// `stop_on_fault` (fail-fast) either stops the run on the board first. A process forked by a
/// case is marked as not the worker, and touches no record.
void install_worker_hooks(WorkerSlot& slot, RunBoard* stop_on_fault);

/// Whether the calling process was forked by a case inside a worker process.
bool forked_by_a_case();

/// An alternate signal stack for the calling thread, so a stack overflow can be reported;
/// the thread's earlier one comes back afterwards.
class AltStack {
 public:
  AltStack();
  ~AltStack();
  AltStack(const AltStack&) = delete;
  AltStack& operator=(const AltStack&) = delete;

 private:
  void* memory_ = nullptr;
  stack_t earlier_{};
};

}  // namespace runner::detail
