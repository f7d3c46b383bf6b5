// Running the selected cases: supervised in worker processes (supervision/), or in this
// process (worker/in_process.cpp); the reporting side is the same for both.

#include "run/execute.hpp"

#include <algorithm>

#include "run/report_desk.hpp"
#include "supervision/supervisor.hpp"
#include "worker/in_process.hpp"

namespace runner::detail {

// Runs the selected cases through a supervised or an in-process runner and turns finished records
// into reporter calls and counters. execute_cases gives the chosen runner a ReportDesk and reads
// its summary once the runner returns. announce reports a case's start a single time, and deliver
// calls it as well, so a start precedes its result even if the runner never announced it.
void ReportDesk::announce(std::size_t index) {
  if (announced_[index]) return;
  announced_[index] = true;
  reporter_.case_start(*cases_[index]);
}

void ReportDesk::deliver(Finished& done) {
  // The first record for an index wins; a later one changes neither counters nor report.
  if (reported_[done.index]) return;
  reported_[done.index] = true;
  announce(done.index);
  switch (done.outcome) {
    case Outcome::ok: ++summary_.passed; break;
    case Outcome::ignored: ++summary_.ignored; break;
    // Covers both failed outcomes and time_failed.
    default: ++summary_.failed; break;
  }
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

RunSummary execute_cases(CaseList cases, const ExecConfig& config, Reporter& reporter,
                         ReportOutput& output) {
  const auto start = config.clock();
  ReportDesk desk(cases, config, reporter, output);
  const bool interrupted = config.supervise ? supervise_cases(cases, config, desk)
                                            : run_in_this_process(cases, config, desk);
  RunSummary summary = desk.summary();
  summary.interrupted = interrupted;
  // If 10 cases were selected and a stop came after 3 passes and 1 failure, the total is 4; an
  // uninterrupted run gives 10.
  summary.total = interrupted ? summary.passed + summary.failed + summary.ignored : cases.size();
  summary.elapsed = config.clock() - start;
  return summary;
}

}  // namespace runner::detail
