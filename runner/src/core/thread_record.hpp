#pragma once
// The runner's record of the calling thread: its name (the case name while a case runs) and
// its kernel id, as failure reports and crash messages show them. Plain constant-initialised
// thread-local data, so that signal handlers may read it.

#include <cstddef>
#include <string_view>

namespace runner::detail {

/// Names the calling thread in the runner's record (failure reports, crash messages).
void set_thread_record_name(std::string_view name);
/// Gives the calling thread the OS-visible name `name`, truncated to the OS limit (one system
/// call).
void set_os_thread_name(std::string_view name);
/// The calling thread's name in the runner's record; "<unnamed>" if it has none.
std::string_view thread_name();
/// The kernel's id of the calling thread.
long thread_id();
/// Forgets the calling thread's record: a process forked from another starts afresh.
void reset_thread_record();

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
