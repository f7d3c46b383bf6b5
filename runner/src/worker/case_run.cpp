// Running one case.

#include "worker/case_run.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <string_view>

#include "core/runtime_private.hpp"
#include "worker/capture_file.hpp"
#include "worker/crash_hooks.hpp"

namespace runner::detail {
namespace {

constexpr std::string_view foreign_exception =
    "the case threw an exception of a type not derived from std::exception";

/// How a case entry ended.
struct EntryEnd {
  bool aborted = false;
  /// The abort message or the failure text the entry returned.
  std::optional<std::string> message;
};

/// The failure report after what the case wrote itself.
void report_failure(std::string_view message, FailurePosition where, const Trace* trace) {
  std::fflush(stdout);
  try {
    std::string text;
    append_failure_report(text, message, where, trace);
    // Standard error: the case's own output when captured.
    write_all(STDERR_FILENO, text);
  } catch (...) {
    // Out of memory while reporting: the case still counts as failed.
  }
}

/// Keeps the abort message for the expected-failure check; out of memory, an empty one.
void keep_message(EntryEnd& end, std::string_view message) noexcept {
  try {
    end.message.emplace(message);
  } catch (...) {
    end.message.emplace();
  }
}

/// Calls the entry; whatever it throws stays here.
EntryEnd invoke(const CaseDescriptor& desc) {
  const FailurePosition case_position{desc.source_path, desc.start_line, desc.start_column};
  EntryEnd end;
  try {
    end.message = call_case_entry(desc.entry);
    return end;
  } catch (const CaseAbort& abort) {
    end.aborted = true;
    report_failure(abort.message, {abort.where.file, abort.where.line, abort.where.column},
                   &abort.trace);
    keep_message(end, abort.message);
  } catch (const std::exception& error) {
    end.aborted = true;
    report_failure(error.what(), case_position, nullptr);
    keep_message(end, error.what());
  } catch (...) {
    end.aborted = true;
    report_failure(foreign_exception, case_position, nullptr);
    keep_message(end, foreign_exception);
  }
  return end;
}

/// The outcome of an entry, held against the case's expected-failure mark.
Outcome judge(const CaseDescriptor& desc, EntryEnd& end, std::string& message) {
  const bool failed = end.aborted || end.message.has_value();
  if (desc.expected_failure == ExpectedFailure::no) {
    if (end.aborted) return Outcome::failed;
    if (end.message) {
      message = std::move(*end.message);
      return Outcome::failed_with_message;
    }
    return Outcome::ok;
  }
  if (!failed) {
    message = "the case passed but was marked as expected to fail";
    return Outcome::failed_with_message;
  }
  if (desc.expected_failure == ExpectedFailure::yes ||
      end.message->find(desc.expected_message) != std::string::npos) {
    return Outcome::ok;
  }
  message = "the case failed as expected, but its message lacks the expected text\n"
            "      message: `" + *end.message + "`\n"
            "expected text: `" + std::string(desc.expected_message) + "`";
  return Outcome::failed_with_message;
}

}  // namespace

CaseEnd run_case(const CaseDescriptor& desc, const ExecConfig& config) {
  set_thread_record_name(desc.name);
  const bool timed = config.report_time || config.ensure_time_limit.has_value();
  const auto started = timed ? config.clock() : std::chrono::nanoseconds{0};
  EntryEnd entry = invoke(desc);
  CaseEnd end;
  if (timed) end.time = config.clock() - started;
  // What the case left in the C streams is its own: out before anything else is written.
  std::fflush(stdout);
  std::fflush(stderr);
  end.outcome = judge(desc, entry, end.message);
  if (end.outcome == Outcome::ok && config.ensure_time_limit && end.time >= *config.ensure_time_limit) {
    end.outcome = Outcome::time_failed;
  }
  return end;
}

Finished unrun_result(std::size_t index, const CaseDescriptor& desc, const ExecConfig& config) {
  Finished done;
  done.index = index;
  if (config.is_ignored(desc)) {
    done.outcome = Outcome::ignored;
    if (desc.ignore_message) done.message = *desc.ignore_message;
  }
  return done;
}

}  // namespace runner::detail
