#pragma once
// The runner entry without the process: everything it reads and writes is passed in, and it
// returns the exit status instead of ending the process.

#include <chrono>
#include <span>
#include <string_view>

#include "entry/execute.hpp"
#include "runner/case.hpp"
#include "runner/options.hpp"
#include "runner/report.hpp"

namespace runner::detail {

/// The outside world of one run.
struct Console {
  /// Standard output: help, listing and report.
  Sink& out;
  /// Standard error: option errors, the worker-count failure report, output errors.
  Sink& err;
  GetEnv env = nullptr;
  Clock clock = steady_now;
  /// Whether standard output is a terminal (colour "auto").
  bool out_is_terminal = false;
  /// Running time after which a case is reported as long-running.
  std::chrono::nanoseconds long_running_notice = long_running_after;
  /// Run the cases in supervised worker processes (the process entry), unless the options
  /// force them into this one.
  bool supervise = false;
};

/// Options, help, listing or run, and the check for output errors: 0 or 101.
int run_main(Registry registry, std::span<const std::string_view> args, Console& console);

}  // namespace runner::detail
