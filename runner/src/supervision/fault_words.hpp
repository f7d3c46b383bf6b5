#pragma once
// The supervisor's own words for a case that ended its worker process, and the failed
// result that carries them after the case's output.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/run_types.hpp"
#include "core/signals.hpp"

namespace runner::detail {

/// The signal or "exit status N" of a process that ended with `status` (from waitpid).
std::string status_words(int status);

std::string crash_line(int sig);
/// A crash on a thread that a case left running, not on the worker's own.
std::string stray_crash_line(int sig);
/// The stderr line of a crash: the case's thread and the signal.
std::string crashed_thread_line(std::string_view name, int sig);
/// The reason of a case that ended its worker with `exit_status` before returning.
std::string exit_line(int exit_status);
std::string time_limit_line(std::chrono::nanoseconds limit);
std::string interrupted_line(int sig);
/// The worker process kept ending (with `status`) before any case finished.
std::string lost_line(int status);
/// No worker process could be started for the case.
std::string not_started_line(int error);

/// No case can run: the run board could not be mapped.
std::string no_board_line(int error);
/// The reason of a case whose result the board, written over by a case, cannot tell.
std::string board_line(const std::string& what);
/// After the output of a case that moved, cut or redirected its standard descriptors.
std::string moved_output_note();

/// A failed result: what the case wrote (`output`), then `line`.
Finished fault_result(std::size_t index, std::string output, const std::string& line,
                      Outcome outcome = Outcome::failed);

}  // namespace runner::detail
