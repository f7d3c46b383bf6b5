// The runtime's entry, abort and failure report.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/run_types.hpp"
#include "core/runtime_private.hpp"
#include "core/thread_record.hpp"

namespace runner {
namespace detail {
namespace {

constexpr const char* backtrace_variable = "TEST_BACKTRACE";

std::span<char* const> stored_args;
/// Whether a failure report was written already: this process's own flag, or the run's
/// flag shared by all its worker processes, so that the note comes once per run.
std::atomic<std::uint32_t> own_failure_note{0};
std::atomic<std::uint32_t>* failure_note = &own_failure_note;

enum class BacktraceSetting { unset, off, on };

/// Read once per run, through the run's own lookup of the environment.
std::atomic<BacktraceSetting> backtrace_choice{BacktraceSetting::unset};

BacktraceSetting backtrace_setting() { return backtrace_choice.load(std::memory_order_relaxed); }

}  // namespace

void append_failure_report(std::string& out, std::string_view message, FailurePosition where,
                           const Trace* trace) {
  out += "\nthread '";
  out += thread_name();
  out += "' (";
  out += std::to_string(thread_id());
  out += ") failed at ";
  out += where.file;
  out += ':';
  out += std::to_string(where.line);
  out += ':';
  out += std::to_string(where.column);
  out += ":\n";
  out += message;
  out += '\n';
  const bool first = failure_note->exchange(1) == 0;
  switch (backtrace_setting()) {
    case BacktraceSetting::unset:
      if (first) out += "note: set the environment variable TEST_BACKTRACE=1 to see a backtrace\n";
      break;
    case BacktraceSetting::off:
      break;
    case BacktraceSetting::on:
      if (trace != nullptr && trace->size > 0) {
        append_trace(out, *trace);
      } else {
        out += "note: no backtrace: the failure was not raised by a check\n";
      }
      break;
  }
}

void forget_failures() { failure_note->store(0); }

void use_backtrace_setting(const char* value) {
  backtrace_choice.store(value == nullptr                ? BacktraceSetting::unset
                         : std::string_view(value) == "0" ? BacktraceSetting::off
                                                          : BacktraceSetting::on,
                         std::memory_order_relaxed);
}

void use_failure_note_flag(std::atomic<std::uint32_t>* flag) { failure_note = flag; }

__attribute__((noinline)) EntryResult call_case_entry(CaseEntry entry) {
  EntryResult result = entry();
  // Keeps this frame on the stack (no tail call), so that backtraces can stop at it.
  asm volatile("" ::: "memory");
  return result;
}

std::span<char* const> process_args() { return stored_args; }

}  // namespace detail

void fail(std::string message, SourceLocation where) {
  detail::CaseAbort abort{std::move(message), where, {}};
  if (detail::backtrace_setting() == detail::BacktraceSetting::on) {
    abort.trace = detail::capture_trace(1);
  }
  throw abort;
}

int start(int argc, char** argv, void (*suite_main)()) {
  detail::stored_args = std::span<char* const>(argv, argc > 0 ? static_cast<std::size_t>(argc) : 0);
  detail::set_thread_record_name("main");
  // Until a run reads its own environment, a failure of the suite main follows the process's.
  detail::use_backtrace_setting(std::getenv(detail::backtrace_variable));
  // A check that fails outside any case (in the suite main routine itself) ends the
  // process with the same report on standard error, not with an uncaught exception.
  std::string report;
  try {
    suite_main();
    return 0;
  } catch (const detail::CaseAbort& abort) {
    detail::append_failure_report(report, abort.message,
                                  {abort.where.file, abort.where.line, abort.where.column},
                                  &abort.trace);
  }
  std::fwrite(report.data(), 1, report.size(), stderr);
  return detail::exit_failed;
}

}  // namespace runner
