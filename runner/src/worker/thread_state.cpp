// Thread record, crash handlers and the worker process's hooks. The record is plain
// constant-initialised thread-local data so that the signal handlers may read it.

#include "worker/thread_state.hpp"

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace runner::detail {
namespace {

struct ThreadRecord {
  const char* name = nullptr;
  std::size_t name_size = 0;
  /// The name the kernel has for this thread, as set_os_thread_name last gave it.
  char os_name[16] = {};
  long tid = 0;
  std::string* capture = nullptr;
  WorkerSlot* slot = nullptr;
  /// This thread passes the events on; a case it runs may not return to let it.
  bool sends_events = false;
};

thread_local constinit ThreadRecord current{};
/// Writes out the events not yet sent; set in a worker process.
void (*event_flush)() = nullptr;

constexpr std::string_view unnamed = "<unnamed>";
constexpr std::size_t alt_stack_size = 64 * 1024;

/// Appends `text` to the fixed buffer; usable inside a signal handler.
void put(char* buf, std::size_t& used, std::size_t cap, std::string_view text) {
  const std::size_t n = std::min(text.size(), cap - used);
  std::memcpy(buf + used, text.data(), n);
  used += n;
}

std::string_view signal_text(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV (invalid memory access)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGFPE: return "SIGFPE (arithmetic error)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGABRT: return "SIGABRT (aborted)";
    default: return "fatal signal";
  }
}

/// Ends the process with `status` now. The system call itself: a sanitizer's _exit would
/// first run its end-of-process checks, which stall or report leaked threads while the
/// other workers still run.
[[noreturn]] void end_process_now(int status) {
  ::syscall(SYS_exit_group, status);
  __builtin_unreachable();
}

/// The slot of the calling thread while it runs a case, else null.
WorkerSlot* running_slot() {
  WorkerSlot* slot = current.slot;
  return slot != nullptr && slot->running.load(std::memory_order_relaxed) != 0 ? slot : nullptr;
}

/// The events of the cases that finished before the running one, written out before this
/// process may end: the thread that runs the cases in order also sends their events in
/// batches, and is stopped in the middle of one.
void flush_events() {
  if (current.sends_events && event_flush != nullptr) event_flush();
}

/// Copies what the running case has captured so far into its slot; usable inside a signal
/// handler (a case stopped in the middle of growing its output may leave a torn copy).
void save_case_output(WorkerSlot& slot) {
  std::size_t size = 0;
  if (const std::string* captured = current.capture) {
    size = std::min(captured->size(), slot_output_capacity);
    std::memcpy(slot.output, captured->data(), size);
  }
  slot.output_size.store(static_cast<std::uint32_t>(size), std::memory_order_relaxed);
  slot.saved.store(1, std::memory_order_release);
}

void on_fatal_signal(int sig, siginfo_t*, void*) {
  if (WorkerSlot* slot = running_slot()) {
    flush_events();
    slot->end_value.store(sig, std::memory_order_relaxed);
    slot->end.store(SlotEnd::signal, std::memory_order_relaxed);
    save_case_output(*slot);
  }
  char buf[512];
  std::size_t used = 0;
  const std::string_view name = current.name ? std::string_view(current.name, current.name_size)
                                             : unnamed;
  put(buf, used, sizeof buf, "\nerror: thread '");
  put(buf, used, sizeof buf, name);
  put(buf, used, sizeof buf, "' crashed with signal ");
  put(buf, used, sizeof buf, signal_text(sig));
  put(buf, used, sizeof buf, "\n");
  std::size_t done = 0;
  while (done < used) {
    const ssize_t n = ::write(STDERR_FILENO, buf + done, used - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  end_process_now(101);
}

}  // namespace

void set_thread_record_name(std::string_view name) {
  current.name = name.data();
  current.name_size = name.size();
}

void set_thread_slot(WorkerSlot* slot) { current.slot = slot; }

void set_os_thread_name(std::string_view name) {
  char os_name[sizeof current.os_name] = {};  // the kernel keeps 15 bytes and the terminator
  std::memcpy(os_name, name.data(), std::min(name.size(), sizeof os_name - 1));
  // One system call, and none when the name stays: the calling thread itself, so no lookup
  // of the thread and no file under /proc.
  if (std::memcmp(os_name, current.os_name, sizeof os_name) == 0) return;
  std::memcpy(current.os_name, os_name, sizeof os_name);
  ::prctl(PR_SET_NAME, os_name, 0, 0, 0);
}

std::string_view thread_name() {
  return current.name ? std::string_view(current.name, current.name_size) : unnamed;
}

long thread_id() {
  if (current.tid == 0) current.tid = static_cast<long>(::gettid());
  return current.tid;
}

std::string* capture_target() { return current.capture; }

void set_capture_target(std::string* target) { current.capture = target; }

void install_crash_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = on_fatal_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
      struct sigaction old {};
      // A sanitizer or debugger harness that already handles the signal keeps it.
      if (::sigaction(sig, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) &&
          old.sa_handler == SIG_DFL) {
        ::sigaction(sig, &action, nullptr);
      }
    }
  });
}

namespace {

void on_output_request(int) {
  if (WorkerSlot* slot = running_slot()) {
    flush_events();  // before the output: once it is saved, this process is stopped
    save_case_output(*slot);
  }
}

/// exit() called by a case: the slot keeps the status and the output, and the process ends
/// at once, before static destructors run under the feet of the other workers.
void on_case_exit(int status, void*) {
  WorkerSlot* slot = running_slot();
  if (slot == nullptr) return;
  flush_events();
  slot->end_value.store(status, std::memory_order_relaxed);
  slot->end.store(SlotEnd::exit, std::memory_order_relaxed);
  save_case_output(*slot);
  std::fflush(nullptr);
  end_process_now(status);
}

}  // namespace

void send_events_from_this_thread(void (*flush)()) {
  event_flush = flush;
  current.sends_events = true;
}

void install_worker_process_hooks() {
  struct sigaction action {};
  action.sa_handler = on_output_request;
  action.sa_flags = SA_RESTART | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  ::sigaction(output_request_signal, &action, nullptr);
  ::on_exit(on_case_exit, nullptr);
}

AltStack::AltStack() {
  void* memory = ::mmap(nullptr, alt_stack_size, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (memory == MAP_FAILED) return;
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = alt_stack_size;
  if (::sigaltstack(&stack, &earlier_) != 0) {
    ::munmap(memory, alt_stack_size);
    return;
  }
  memory_ = memory;
}

AltStack::~AltStack() {
  if (!memory_) return;
  if (earlier_.ss_flags & SS_DISABLE) {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
  } else {
    ::sigaltstack(&earlier_, nullptr);
  }
  ::munmap(memory_, alt_stack_size);
}

KeepThreadRecord::KeepThreadRecord()
    : name_(current.name), name_size_(current.name_size), os_name_{} {
  ::prctl(PR_GET_NAME, os_name_, 0, 0, 0);
}

KeepThreadRecord::~KeepThreadRecord() {
  current.name = name_;
  current.name_size = name_size_;
  current.slot = nullptr;
  set_os_thread_name(std::string_view(os_name_, ::strnlen(os_name_, sizeof os_name_)));
}

}  // namespace runner::detail
