#pragma once
// What the runtime shares with the execution core: the abort exception, the failure report
// and the process arguments kept by start().

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "runner/case.hpp"
#include "runner/runtime.hpp"
#include "core/trace.hpp"

namespace runner::detail {

/// Thrown by fail(); deliberately not a std::exception, so cases do not catch it by accident.
struct CaseAbort {
  std::string message;
  SourceLocation where;
  /// Filled only when backtraces are switched on.
  Trace trace;
};

/// The position of a failure as the report shows it.
struct FailurePosition {
  std::string_view file;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

/// Appends the runtime's failure report of the calling thread: an empty line, the thread's
/// name, id and the position, the message, then the backtrace note (first failure of the
/// process, backtrace variable unset) or the backtrace (`trace`, variable set).
void append_failure_report(std::string& out, std::string_view message, FailurePosition where,
                           const Trace* trace);

/// Forgets earlier failures, so that the next report carries the backtrace note again as in
/// a fresh process (for tests of the report).
void forget_failures();
/// TEST_BACKTRACE's value (null: unset) for the failure reports from now on.
void use_backtrace_setting(const char* value);

/// Makes `flag` the record of whether a failure report was written already (the run's flag
/// on the board, in a worker process).
void use_failure_note_flag(std::atomic<std::uint32_t>* flag);

/// Calls a case entry; backtraces stop at this frame.
EntryResult call_case_entry(CaseEntry entry);

/// The arguments given to start(); empty when start() was not used.
std::span<char* const> process_args();

}  // namespace runner::detail
