#pragma once
// Factories of the report formats; run.cpp picks one by the options.

#include <memory>
#include <string>
#include <string_view>

#include "runner/options.hpp"
#include "reports/reporter.hpp"
#include "runner/report.hpp"

namespace runner {

/// What every console reporter needs besides its sink.
struct ReportSettings {
  bool color = false;
  /// More than one worker: per-case lines are written whole when a case completes.
  bool multithreaded = true;
  bool show_output = false;
  bool report_time = false;
  std::optional<std::uint64_t> time_warn_ms;
  std::optional<std::uint64_t> time_critical_ms;
};

std::unique_ptr<Reporter> make_pretty_reporter(Sink& out, const ReportSettings& settings);
std::unique_ptr<Reporter> make_terse_reporter(Sink& out, const ReportSettings& settings);
std::unique_ptr<Reporter> make_json_reporter(Sink& out, const ReportSettings& settings);
std::unique_ptr<Reporter> make_junit_reporter(Sink& out, const ReportSettings& settings);

/// The reporter for `format`.
std::unique_ptr<Reporter> make_reporter(Format format, Sink& out, const ReportSettings& settings);

/// The deprecated log file: one line per result or listed case.
std::unique_ptr<Reporter> make_log_reporter(Sink& file, bool report_time);

/// Forwards every call to both reporters.
std::unique_ptr<Reporter> make_tee_reporter(std::unique_ptr<Reporter> first,
                                            std::unique_ptr<Reporter> second);

/// An ignored result's message: the result's own, else the descriptor's, else empty.
std::string_view ignore_message_of(const CaseResult& result);

/// What run.cpp writes to standard output (no line end) before anything else when the
/// log file option was accepted.
std::string_view logfile_warning();

}  // namespace runner
