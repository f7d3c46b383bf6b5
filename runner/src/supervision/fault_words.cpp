// The words of a fault.

#include "supervision/fault_words.hpp"

#include <sys/wait.h>

#include <cstring>

#include "core/signals.hpp"

namespace runner::detail {

// Turns wait statuses, signals, errno values and time limits into the text shown for a case that
// could not finish by itself, and wraps such text in a result. Most builders return a line without
// its newline, which fault_result adds when it puts the line after the case's output. settle_end
// chooses the builder from how the worker ended.
std::string status_words(int status) {
  if (WIFSIGNALED(status)) return signal_words(WTERMSIG(status));
  // A status that is neither a death by signal nor an exit is printed as its raw number.
  return "exit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : status);
}

std::string crash_line(int sig) {
  return "error: the case crashed its worker process with " + signal_words(sig);
}

std::string stray_crash_line(int sig) {
  return "error: a thread left running by a case crashed the worker process with " +
         signal_words(sig) + " while the case was running";
}

// Ends in its own newline, because settle_end hands the text to write_error_line, which adds none.
std::string crashed_thread_line(std::string_view name, int sig) {
  std::string line = "error: thread '";
  line += name;
  line += "' crashed with signal ";
  char buf[64];
  line += signal_text(sig, buf);
  line += '\n';
  return line;
}

std::string exit_line(int exit_status) {
  return "error: the case ended its worker process with exit status " +
         std::to_string(exit_status) + " before returning";
}

// The cast drops fractions of a millisecond: a limit of 1,999,999 ns reads as 1 ms.
std::string time_limit_line(std::chrono::nanoseconds limit) {
  return "error: the case ran past the time limit of " +
         std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(limit).count()) +
         " ms (TEST_TIMEOUT_MS) and was stopped";
}

std::string interrupted_line(int sig) {
  return "error: the run was interrupted by " + signal_words(sig) + " while the case was running";
}

std::string lost_line(int status) {
  return "error: the worker process kept ending (" + status_words(status) +
         ") before the case could finish";
}

std::string not_started_line(int error) {
  return std::string("error: the case could not run: no worker process could be started (") +
         std::strerror(error) + ")";
}

std::string no_board_line(int error) {
  return std::string("error: the case could not run: the run board could not be mapped (") +
         std::strerror(error) + ")";
}

std::string board_line(const std::string& what) {
  return "error: the case's result is unknown: a case wrote over the run board (" + what + ")";
}

std::string moved_output_note() {
  return "note: the case moved, cut or redirected its standard output or error; what it wrote "
         "may be shown in part";
}

Finished fault_result(std::size_t index, std::string output, const std::string& line,
                      Outcome outcome) {
  Finished done;
  done.index = index;
  done.outcome = outcome;
  done.output = std::move(output);
  // Output "abc" becomes "abc", newline, `line`, newline; empty output gets no blank line in
  // front.
  if (!done.output.empty() && done.output.back() != '\n') done.output += '\n';
  done.output += line;
  done.output += '\n';
  return done;
}

}  // namespace runner::detail
