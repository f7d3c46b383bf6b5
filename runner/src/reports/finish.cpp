// The closing blocks of the console reports: kept outputs, failure names and the summary.

#include "reports/finish.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

#include "reports/reporter.hpp"
#include "reports/text.hpp"

namespace runner {
namespace {

// Gathers results while a run goes on and prints the closing part once it is over. keep_result
// files each result into a FinishState by its outcome, and write_finish later turns that state and
// the run's summary into one text, with append_block laying out the successes and failures. Both
// need the same show_output value, since passed cases are kept only when it is set.
void append_count(std::string& text, std::size_t count, std::string_view word) {
  text += std::to_string(count);
  text += word;
}

void append_colored(std::string& text, std::string_view word, std::string_view colour,
                    bool color) {
  if (color) text += colour;
  text += word;
  if (color) text += reset;
}

/// "successes:" or "failures:" with the outputs of the kept cases and then their sorted names.
void append_block(std::string& text, const std::vector<KeptOutput>& kept, std::string_view title) {
  text += '\n';
  text += title;
  text += ":\n";
  for (const KeptOutput& k : kept) {
    // A case without output gets no section of its own but still appears in the name list below.
    if (k.output.empty()) continue;
    text += "\n---- ";
    text += k.name;
    text += " stdout ----\n";
    append_utf8_lossy(text, k.output);
    text += '\n';
  }
  text += '\n';
  text += title;
  text += ":\n";
  std::vector<std::string_view> names;
  names.reserve(kept.size());
  // The views point into `kept`, which stays unchanged here. Sorting them leaves the outputs above
  // in completion order and only the names alphabetical.
  for (const KeptOutput& k : kept) names.emplace_back(k.name);
  std::sort(names.begin(), names.end());
  for (std::string_view name : names) {
    text += "    ";
    text += name;
    text += '\n';
  }
}

}  // namespace

void keep_result(FinishState& state, const CaseResult& result, bool show_output) {
  switch (result.outcome) {
    case Outcome::ok:
      if (show_output) state.successes.push_back({std::string(result.desc.name), result.output});
      break;
    case Outcome::failed:
    case Outcome::time_failed:
      state.failures.push_back({std::string(result.desc.name), result.output});
      break;
    case Outcome::failed_with_message: {
      // The entry's own failure text would be lost otherwise; show it after the output.
      std::string output = result.output;
      output += "note: ";
      output += result.message;
      state.failures.push_back({std::string(result.desc.name), std::move(output)});
      break;
    }
    case Outcome::ignored:
      // Each ignored case replaces the one before. Nothing is lost by that, as write_finish shows
      // the entry only when the run had a single case.
      state.single_ignored = KeptOutput{std::string(result.desc.name), result.message};
      break;
  }
}

void write_finish(Sink& out, const FinishState& state, const RunSummary& summary,
                  bool show_output, bool color) {
  std::string text;
  // With show_output the successes block appears even when no case passed, as two bare titles; the
  // failures block needs at least one entry.
  if (show_output) append_block(text, state.successes, "successes");
  if (!state.failures.empty()) append_block(text, state.failures, "failures");

  // The verdict comes from the summary and not from the kept failures, so it can differ from what
  // the blocks suggest.
  const bool success = summary.succeeded();
  text += "\ntest result: ";
  if (success) {
    append_colored(text, "ok", green, color);
  } else {
    append_colored(text, "FAILED", red, color);
  }
  text += ". ";
  append_count(text, summary.passed, " passed; ");
  append_count(text, summary.failed, " failed; ");
  append_count(text, summary.ignored, " ignored; ");
  append_count(text, summary.measured, " measured; ");
  append_count(text, summary.filtered_out, " filtered out");
  char seconds[48];
  // The count is in nanoseconds: 1234000000 prints as 1.23s. snprintf never writes past the
  // buffer.
  std::snprintf(seconds, sizeof seconds, "; finished in %.2fs\n\n",
                static_cast<double>(summary.elapsed.count()) / 1e9);
  text += seconds;

  if (state.single_ignored && summary.total == 1 && summary.ignored == 1) {
    text += "test: ";
    text += state.single_ignored->name;
    text += ", ignore_message: ";
    text += state.single_ignored->output;
    text += "\n\n";
  }
  // Everything goes out in a single write, then a flush, so the closing part reaches the sink as
  // one piece.
  out.write(text);
  out.flush();
}

std::string long_running_line(std::string_view name) {
  std::string line = "test ";
  line += name;
  line += " has been running for over ";
  line += std::to_string(long_running_after.count());
  line += " seconds\n";
  return line;
}

}  // namespace runner
