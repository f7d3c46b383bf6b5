#pragma once
// The runner's record of the calling thread (its name, the case name while a case runs, and
// its kernel id), and the handlers that read it when a case ends its process.

#include <signal.h>

#include <string_view>

#include "worker/run_board.hpp"

namespace runner::detail {

/// Names the calling thread in the runner's record (failure reports, crash messages).
void set_thread_record_name(std::string_view name);
/// Gives the calling thread the OS-visible name `name`, truncated to the OS limit (a system
/// call when the name changes).
void set_os_thread_name(std::string_view name);
/// The calling thread's name in the runner's record; "<unnamed>" if it has none.
std::string_view thread_name();
/// The kernel's id of the calling thread.
long thread_id();

/// In this process: the fatal-signal handlers that name the crashed thread on `report_fd`
/// and end the process with 101, installed once (where nothing else handles the signals).
void install_crash_handlers();
/// Where the crash handlers and the exit guard write: the console's standard error while
/// descriptor 2 is lent to a case's capture.
void set_console_stderr(int fd);

/// Marks the case named `*case_name` as running in this process (null: none). A case that
/// calls exit() then ends the run with status 101 and a line saying so, never with the
/// status it chose.
void guard_exit_during(const std::string_view* case_name);

/// In a worker process: `slot` is this worker's. Its crash handler notes a fault on a thread
/// other than the worker's own, then lets the signal end the process; a process forked by a
/// case is marked as not the worker, and touches no record.
void install_worker_hooks(WorkerSlot& slot);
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

/// Gives the calling thread back its names when it stops running cases: for a thread that
/// goes on after the run, such as the process's main thread.
class KeepThreadRecord {
 public:
  KeepThreadRecord();
  ~KeepThreadRecord();
  KeepThreadRecord(const KeepThreadRecord&) = delete;
  KeepThreadRecord& operator=(const KeepThreadRecord&) = delete;

 private:
  const char* name_;
  std::size_t name_size_;
  char os_name_[16];
};

}  // namespace runner::detail
