#pragma once
// The runner's record of the calling thread: its name (the case name while a case runs),
// its kernel id and where its standard-stream output is captured, plus the crash handlers
// that read that record.

#include <pthread.h>

#include <string>
#include <string_view>

namespace runner::detail {

/// Names the calling thread in the runner's record (failure reports, crash messages).
void set_thread_record_name(std::string_view name);
/// Gives `thread` the OS-visible name `name`, truncated to the OS limit (a system call).
void set_os_thread_name(pthread_t thread, std::string_view name);
/// The calling thread's name in the runner's record; "<unnamed>" if it has none.
std::string_view thread_name();
/// The kernel's id of the calling thread.
long thread_id();

/// Where the calling thread's std::cout/cerr/clog output goes; null: straight through.
std::string* capture_target();
/// Routes the calling thread's standard-stream output to `target` (null: straight through).
void set_capture_target(std::string* target);

/// Installs the fatal-signal handlers once per process (where nothing else handles them).
void install_crash_handlers();

/// An alternate signal stack for the calling thread, so a stack overflow can be reported.
class AltStack {
 public:
  AltStack();
  ~AltStack();
  AltStack(const AltStack&) = delete;
  AltStack& operator=(const AltStack&) = delete;

 private:
  void* memory_ = nullptr;
};

}  // namespace runner::detail
