#pragma once
// The closing part shared by the pretty and terse reports: kept outputs and the summary.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/report.hpp"

namespace runner {

/// ANSI colours of result words.
inline constexpr std::string_view green = "\x1b[32m";
inline constexpr std::string_view red = "\x1b[31m";
inline constexpr std::string_view yellow = "\x1b[33m";
inline constexpr std::string_view reset = "\x1b[0m";

/// A finished case's name and captured output, kept for the closing blocks.
struct KeptOutput {
  std::string name;
  std::string output;
};

/// What a console report accumulates while results arrive.
struct FinishState {
  /// Every failed case, in completion order (output may be empty).
  std::vector<KeptOutput> failures;
  /// Every passed case, in completion order; kept only with show-output.
  std::vector<KeptOutput> successes;
  /// The last ignored case: its name and ignore message (output holds the message); shown
  /// by write_finish only when it was the one selected case.
  std::optional<KeptOutput> single_ignored;
};

/// Files a result into `state` the same way for every console report (successes only
/// with show-output; a returned failure text is appended to the output as a note).
void keep_result(FinishState& state, const CaseResult& result, bool show_output);

/// The console's notice of a case still running after `long_running_after`, one line.
std::string long_running_line(std::string_view name);

/// Writes the successes block (with show-output), the failures block and the summary.
void write_finish(Sink& out, const FinishState& state, const RunSummary& summary,
                  bool show_output, bool color);

}  // namespace runner
