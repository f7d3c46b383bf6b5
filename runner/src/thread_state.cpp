// Thread record and crash handlers. The record is plain constant-initialised thread-local
// data so that the signal handler may read it.

#include "thread_state.hpp"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace runner::detail {
namespace {

// Keeps a small record per thread and lets a fatal signal print the crashed thread's name before
// the process exits with code 101. The setters fill the calling thread's record, and the handler,
// running on the thread that took the signal, reads it. The handlers are installed once for the
// process, while an alternate stack has to be set up by each thread that wants one. The record
// only borrows the name and the capture string, so their owners must keep them alive while they
// are set.
struct ThreadRecord {
  const char* name = nullptr;
  std::size_t name_size = 0;
  // 0 means not asked for yet; no thread has that id.
  long tid = 0;
  std::string* capture = nullptr;
};

thread_local constinit ThreadRecord current{};

constexpr std::string_view unnamed = "<unnamed>";
constexpr std::size_t alt_stack_size = 64 * 1024;

/// Appends `text` to the fixed buffer; usable inside a signal handler.
void put(char* buf, std::size_t& used, std::size_t cap, std::string_view text) {
  // As used never exceeds cap, the subtraction cannot wrap. Text that does not fit is cut: after
  // the 16-byte opening of the crash message, a 600-byte name fills the other 496 bytes of the
  // 512, and the signal text and newline are dropped.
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

// The signal may have interrupted malloc or a held lock, so the message is built on the stack and
// sent with plain write, without allocation or stdio.
void on_fatal_signal(int sig, siginfo_t*, void*) {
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
  // write may take only part of the message, so the loop goes on from there; an error other than
  // EINTR gives up, and the process still exits.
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
  ::_exit(101);
}

}  // namespace

// The text is not copied. A view with null data makes the thread unnamed again, while an empty one
// with non-null data shows as an empty name.
void set_thread_record_name(std::string_view name) {
  current.name = name.data();
  current.name_size = name.size();
}

void set_os_thread_name(pthread_t thread, std::string_view name) {
  char os_name[16];  // the kernel keeps 15 bytes and the terminator
  // A 20-byte name keeps its first 15 bytes, with the terminator at index 15; pthread_setname_np
  // refuses a longer name instead of cutting it.
  const std::size_t n = std::min(name.size(), sizeof os_name - 1);
  std::memcpy(os_name, name.data(), n);
  os_name[n] = '\0';
  ::pthread_setname_np(thread, os_name);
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
    // A signal set to be ignored is left alone too, since only the default action is replaced.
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

// sigaltstack acts on the calling thread, so the object must be created and destroyed on the same
// thread.
AltStack::AltStack() {
  void* memory = ::mmap(nullptr, alt_stack_size, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (memory == MAP_FAILED) return;
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = alt_stack_size;
  if (::sigaltstack(&stack, nullptr) != 0) {
    ::munmap(memory, alt_stack_size);
    return;
  }
  // Set only once the stack is in use, so after a failure the destructor has nothing to undo.
  memory_ = memory;
}

// The stack is disabled before it is unmapped, or a signal in between would be delivered onto
// memory that is gone.
AltStack::~AltStack() {
  if (!memory_) return;
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  ::sigaltstack(&off, nullptr);
  ::munmap(memory_, alt_stack_size);
}

}  // namespace runner::detail
