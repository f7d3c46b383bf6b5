#pragma once
// The types a run shares between its entry, the supervisor, the worker and the report desk.

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "runner/case.hpp"
#include "reports/reporter.hpp"
#include "runner/report.hpp"

namespace runner::detail {

/// The run's exit statuses: every case passed, or not (also a run refused before its
/// first case, and a process a case ended).
constexpr int exit_passed = 0;
constexpr int exit_failed = 101;

/// The selected cases in start order: the registry's descriptors, not copies.
using CaseList = std::span<const CaseDescriptor* const>;

/// A monotonic clock, injectable so that reported times are reproducible in tests.
using Clock = std::chrono::nanoseconds (*)();

/// The process's monotonic clock.
std::chrono::nanoseconds steady_now();

/// How the engine runs the cases. Three ideas of time, one name each: the long-running
/// notice (a line, nothing more), the case time limit (the case is stopped and fails) and
/// the ensure-time limit (a case that returned after it fails).
struct ExecConfig {
  /// Worker count; 1 runs the cases one after another in registry order.
  std::size_t workers = 1;
  bool capture = true;
  /// A report shows what passing cases wrote (else only a failed case's output is read).
  bool keep_passing_output = true;
  Clock clock = steady_now;
  /// A case still running after this long is reported once as long-running (two or more
  /// workers).
  std::chrono::nanoseconds long_running_notice = long_running_after;
  /// Supervised: a case still running after this long is stopped and fails.
  std::optional<std::chrono::nanoseconds> case_time_limit;
  /// A passed case that took this long or longer fails (--ensure-time).
  std::optional<std::chrono::nanoseconds> ensure_time_limit;
  /// Measure each case's time for the reporters.
  bool report_time = false;
  /// Start no further case once a failure is known.
  bool fail_fast = false;
  /// Run the cases in worker processes under this one's supervision.
  bool supervise = false;
  /// Set when the options decide for every case whether it is ignored (Selection::ignored).
  std::optional<bool> ignored;
  /// Whether `desc` is ignored in this run.
  bool is_ignored(const CaseDescriptor& desc) const { return ignored.value_or(desc.ignored); }
  /// Whether `desc` is run at all: not ignored, not marked no-run.
  bool runs(const CaseDescriptor& desc) const { return !is_ignored(desc) && !desc.no_run; }
};

/// A finished case on its way to the reporters.
struct Finished {
  /// The case's index in the selection.
  std::size_t index = 0;
  Outcome outcome = Outcome::ok;
  std::string message;
  std::string output;
  std::optional<std::chrono::nanoseconds> time;
};

}  // namespace runner::detail
