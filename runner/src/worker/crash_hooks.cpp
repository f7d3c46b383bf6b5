// Crash handlers, the exit guard and the worker's hooks.

#include "worker/crash_hooks.hpp"

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/run_types.hpp"
#include "core/signals.hpp"


namespace runner::detail {
namespace {

std::atomic<int> console_stderr{STDERR_FILENO};
std::atomic<const std::string_view*> exit_guarded_case{nullptr};
WorkerSlot* worker_slot = nullptr;
RunBoard* stop_board = nullptr;
volatile sig_atomic_t forked_child = 0;

constexpr std::size_t alt_stack_size = 64 * 1024;

/// Appends `text` to the fixed buffer; usable inside a signal handler.
void put(char* buf, std::size_t& used, std::size_t cap, std::string_view text) {
  const std::size_t n = std::min(text.size(), cap - used);
  std::memcpy(buf + used, text.data(), n);
  used += n;
}

/// Writes the buffer to the console's standard error; usable inside a signal handler.
void write_console(const char* buf, std::size_t used) {
  const int fd = console_stderr.load(std::memory_order_relaxed);
  std::size_t done = 0;
  while (done < used) {
    const ssize_t n = ::write(fd, buf + done, used - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
}

/// Ends the process with `status` now. The system call itself: a sanitizer's _exit would
/// first run its end-of-process checks.
[[noreturn]] void end_process_now(int status) {
  ::syscall(SYS_exit_group, status);
  __builtin_unreachable();
}

void on_fatal_signal(int sig, siginfo_t*, void*) {
  char buf[512];
  std::size_t used = 0;
  const std::string_view name = thread_name();
  put(buf, used, sizeof buf, "\nerror: thread '");
  put(buf, used, sizeof buf, name);
  put(buf, used, sizeof buf, "' crashed with signal ");
  char words[64];
  put(buf, used, sizeof buf, signal_text(sig, words));
  put(buf, used, sizeof buf, "\n");
  write_console(buf, used);
  end_process_now(exit_failed);
}

void on_exit_call(int status, void*) {
  const std::string_view* name = exit_guarded_case.load(std::memory_order_relaxed);
  if (name == nullptr) return;
  std::fflush(nullptr);
  char buf[512];
  std::size_t used = 0;
  char digits[16];
  const int length = std::snprintf(digits, sizeof digits, "%d", status);
  put(buf, used, sizeof buf, "\nerror: the case '");
  put(buf, used, sizeof buf, *name);
  put(buf, used, sizeof buf, "' ended the process with exit status ");
  put(buf, used, sizeof buf, std::string_view(digits, static_cast<std::size_t>(std::max(length, 0))));
  put(buf, used, sizeof buf, " before returning\n");
  write_console(buf, used);
  end_process_now(exit_failed);
}

/// The worker's slot when the calling process is the worker itself, else null.
WorkerSlot* own_slot() {
  WorkerSlot* slot = worker_slot;
  if (forked_child != 0 || slot == nullptr ||
      slot->pid.load(std::memory_order_relaxed) != static_cast<std::int32_t>(::getpid())) {
    return nullptr;
  }
  return slot;
}

/// In a worker process: notes a fault on a thread the case left running, then lets the
/// signal take its default course, which ends the process with it.
void on_worker_fault(int sig, siginfo_t*, void*) {
  if (WorkerSlot* slot = own_slot()) {
    if (::gettid() != ::getpid()) slot->stray_signal.store(sig, std::memory_order_relaxed);
    if (stop_board != nullptr) stop_board->stop();
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(sig, &fallback, nullptr);
  // Delivered once this handler returns; a fault raised by the hardware recurs by itself.
  ::raise(sig);
}

/// In a worker process: a case called exit(). The process ends now with that status.
void on_worker_exit(int status, void*) {
  WorkerSlot* slot = own_slot();
  if (slot == nullptr || slot->running.load(std::memory_order_acquire) == 0) return;
  if (stop_board != nullptr) stop_board->stop();
  std::fflush(nullptr);  // what the case left in the C streams is its output
  end_process_now(status);
}

void mark_forked_child() { forked_child = 1; }

/// Installs `handler` for the fatal signals that nothing else handles (a sanitizer or a
/// debugger harness keeps its own).
void install_fatal_handler(void (*handler)(int, siginfo_t*, void*), int flags) {
  struct sigaction action {};
  action.sa_sigaction = handler;
  action.sa_flags = SA_SIGINFO | flags;
  sigemptyset(&action.sa_mask);
  for (const int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 &&
        (old.sa_flags & SA_SIGINFO ? old.sa_sigaction == on_fatal_signal
                                   : old.sa_handler == SIG_DFL)) {
      ::sigaction(sig, &action, nullptr);
    }
  }
}

}  // namespace

void install_crash_handlers() {
  static std::once_flag once;
  std::call_once(once, [] { install_fatal_handler(on_fatal_signal, SA_ONSTACK); });
}

void set_console_stderr(int fd) { console_stderr.store(fd, std::memory_order_relaxed); }

void guard_exit_during(const std::string_view* case_name) {
  static std::once_flag once;
  std::call_once(once, [] { ::on_exit(on_exit_call, nullptr); });
  exit_guarded_case.store(case_name, std::memory_order_relaxed);
}

void install_worker_hooks(WorkerSlot& slot, RunBoard* stop_on_fault) {
  worker_slot = &slot;
  stop_board = stop_on_fault;
  ::on_exit(on_worker_exit, nullptr);
  // The thread record is inherited from the supervisor's thread that forked: a fresh start.
  reset_thread_record();
  ::pthread_atfork(nullptr, nullptr, mark_forked_child);
  install_fatal_handler(on_worker_fault, 0);
}

bool forked_by_a_case() { return forked_child != 0; }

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

}  // namespace runner::detail
