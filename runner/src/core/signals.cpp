// The signal table.

#include "core/signals.hpp"

#include <csignal>
#include <cstring>

namespace runner::detail {
namespace {

// Maps signal numbers to names and short meanings through one constant table and a shared lookup.
// Two functions return a single column, empty for a number with no row. The other two compose
// text: one in the caller's buffer without allocating, the other in a std::string, which may
// allocate and so does not belong in a signal handler.
struct SignalRow {
  int number;
  std::string_view name;
  std::string_view meaning;
};

constexpr SignalRow signal_rows[] = {
    {SIGHUP, "SIGHUP", "hang-up"},
    {SIGINT, "SIGINT", "interrupt"},
    {SIGQUIT, "SIGQUIT", "quit"},
    {SIGILL, "SIGILL", "illegal instruction"},
    {SIGTRAP, "SIGTRAP", "trace trap"},
    {SIGABRT, "SIGABRT", "aborted"},
    {SIGBUS, "SIGBUS", "bus error"},
    {SIGFPE, "SIGFPE", "arithmetic error"},
    {SIGKILL, "SIGKILL", "killed"},
    {SIGUSR1, "SIGUSR1", "user signal 1"},
    {SIGSEGV, "SIGSEGV", "invalid memory access"},
    {SIGUSR2, "SIGUSR2", "user signal 2"},
    {SIGPIPE, "SIGPIPE", "broken pipe"},
    {SIGALRM, "SIGALRM", "alarm clock"},
    {SIGTERM, "SIGTERM", "terminated"},
    {SIGSTKFLT, "SIGSTKFLT", "stack fault"},
    {SIGCHLD, "SIGCHLD", "child status changed"},
    {SIGCONT, "SIGCONT", "continued"},
    {SIGSTOP, "SIGSTOP", "stopped"},
    {SIGTSTP, "SIGTSTP", "stopped at the terminal"},
    {SIGTTIN, "SIGTTIN", "stopped for terminal input"},
    {SIGTTOU, "SIGTTOU", "stopped for terminal output"},
    {SIGURG, "SIGURG", "urgent data on a socket"},
    {SIGXCPU, "SIGXCPU", "CPU time limit exceeded"},
    {SIGXFSZ, "SIGXFSZ", "file size limit exceeded"},
    {SIGVTALRM, "SIGVTALRM", "virtual timer expired"},
    {SIGPROF, "SIGPROF", "profiling timer expired"},
    {SIGWINCH, "SIGWINCH", "window size changed"},
    {SIGIO, "SIGIO", "input or output possible"},
    {SIGPWR, "SIGPWR", "power failure"},
    {SIGSYS, "SIGSYS", "bad system call"},
};

const SignalRow* row_of(int sig) {
  for (const SignalRow& row : signal_rows) {
    if (row.number == sig) return &row;
  }
  return nullptr;
}

/// Appends into a fixed buffer; no allocation, so a signal handler may use it.
void put(char (&buf)[64], std::size_t& used, std::string_view text) {
  // Text that does not fit is cut: with 60 bytes used, at most 4 more are copied. `used` thus
  // never passes 64 and the subtraction cannot wrap.
  const std::size_t n = text.size() < sizeof buf - used ? text.size() : sizeof buf - used;
  std::memcpy(buf + used, text.data(), n);
  used += n;
}

/// The decimal digits of a non-negative `value` into `buf` (handler-safe).
std::string_view digits(int value, char (&buf)[16]) {
  std::size_t at = sizeof buf;
  unsigned n = value < 0 ? 0u : static_cast<unsigned>(value);
  // The body runs once even for 0, which gives "0". Digits fill the buffer from its end: 64 puts
  // '4' at index 15 and '6' at 14, where the view starts.
  do {
    buf[--at] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0 && at > 0);
  return {buf + at, sizeof buf - at};
}

}  // namespace

std::string_view signal_name(int sig) {
  const SignalRow* row = row_of(sig);
  return row ? row->name : std::string_view();
}

std::string_view signal_meaning(int sig) {
  const SignalRow* row = row_of(sig);
  return row ? row->meaning : std::string_view();
}

// The view points into `buf`, so it lasts only as long as the caller's array, and it has no
// terminating zero.
std::string_view signal_text(int sig, char (&buf)[64]) {
  std::size_t used = 0;
  if (const SignalRow* row = row_of(sig)) {
    put(buf, used, row->name);
    put(buf, used, " (");
    put(buf, used, row->meaning);
    put(buf, used, ")");
  } else {
    // Its number alone: every line that uses this text says "signal" before it.
    char number[16];
    put(buf, used, digits(sig, number));
  }
  return {buf, used};
}

// Keeps the number for a known signal too: SIGKILL gives "signal 9 (SIGKILL: killed)", a number
// without a row just "signal" and the number.
std::string signal_words(int sig) {
  std::string text = "signal " + std::to_string(sig);
  if (const SignalRow* row = row_of(sig)) {
    text += " (";
    text += row->name;
    text += ": ";
    text += row->meaning;
    text += ')';
  }
  return text;
}

}  // namespace runner::detail
