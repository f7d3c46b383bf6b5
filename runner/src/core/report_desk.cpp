// The report desk, the report's sinks and the process's clock.

#include "core/report_desk.hpp"

#include <algorithm>

namespace runner::detail {

// Turns finished cases into reporter calls and summary counts, using one announced and one
// reported flag per case index so that a repeated call for the same case does nothing.
void ReportDesk::announce(std::size_t index) {
  if (announced_[index]) return;
  announced_[index] = true;
  reporter_.case_start(*cases_[index]);
}

void ReportDesk::deliver(Finished& done) {
  if (reported_[done.index]) return;
  reported_[done.index] = true;
  // The reporter sees a case's start before its result, even if no one announced it earlier.
  announce(done.index);
  switch (done.outcome) {
    case Outcome::ok: ++summary_.passed; break;
    case Outcome::ignored: ++summary_.ignored; break;
    default: ++summary_.failed; break;
  }
  // The strings are moved out, so `done` no longer holds them after delivery.
  const CaseResult result{*cases_[done.index], done.outcome, std::move(done.message),
                          std::move(done.output), config_.report_time ? done.time : std::nullopt};
  reporter_.case_result(result);
}

std::chrono::nanoseconds steady_now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
}

void ReportOutput::commit() {
  for (BatchSink* sink : sinks) sink->commit();
}

bool ReportOutput::failed() const {
  return std::any_of(sinks.begin(), sinks.end(), [](const BatchSink* s) { return s->error() != 0; });
}

}  // namespace runner::detail
