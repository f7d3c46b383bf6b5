#pragma once
// The runner's record of the calling thread: its name (the case name while a case runs),
// its kernel id and where its standard-stream output is captured, plus the crash handlers
// that read that record.

#include <signal.h>

#include <string>
#include <string_view>

#include "worker/worker_board.hpp"

namespace runner::detail {

/// Asks a worker thread of a worker process to copy its case's output into its slot.
inline constexpr int output_request_signal = SIGURG;

/// Names the calling thread in the runner's record (failure reports, crash messages).
void set_thread_record_name(std::string_view name);
/// Gives the calling thread the OS-visible name `name`, truncated to the OS limit (a system
/// call when the name changes).
void set_os_thread_name(std::string_view name);
/// The calling thread's name in the runner's record; "<unnamed>" if it has none.
std::string_view thread_name();
/// The kernel's id of the calling thread.
long thread_id();

/// Where the calling thread's std::cout/cerr/clog output goes; null: straight through.
std::string* capture_target();
/// Routes the calling thread's standard-stream output to `target` (null: straight through).
void set_capture_target(std::string* target);

/// The calling worker thread's slot on the board; the crash handler and the exit hook
/// leave the fault and the case's output there.
void set_thread_slot(WorkerSlot* slot);

/// Installs the fatal-signal handlers once per process (where nothing else handles them).
void install_crash_handlers();

/// In a worker process: the handler of output_request_signal and the hook that catches a
/// case calling exit().
void install_worker_process_hooks();
/// In a worker process: the calling thread sends the events; when a case it runs ends the
/// process or is stopped, `flush` (async-signal-safe) first writes out those not yet sent.
void send_events_from_this_thread(void (*flush)());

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

/// Gives the calling thread back its names and forgets its slot when it stops running
/// cases: for a thread that goes on after the run, such as the process's main thread.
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
