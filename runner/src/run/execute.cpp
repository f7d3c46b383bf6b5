// Running the selected cases: in this process on the worker pool, or under supervision in
// worker processes (supervisor.cpp); the reporting side is the same for both.

#include "run/execute.hpp"

#include <algorithm>
#include <numeric>

#include "run/report_desk.hpp"
#include "supervision/supervisor.hpp"
#include "worker/worker_board.hpp"
#include "worker/worker_pool.hpp"

namespace runner::detail {
namespace {

/// The pool's events delivered straight to the desk: the run in one process.
class DeskEvents final : public PoolEvents {
 public:
  DeskEvents(ReportDesk& desk, std::span<const std::size_t> plan) : desk_(desk), plan_(plan) {}

  void started(std::size_t end) override {
    for (; announced_ < end; ++announced_) desk_.announce(plan_[announced_]);
  }
  void finished(Finished& done) override { desk_.deliver(done); }
  void long_running(std::size_t index) override { desk_.notice(index); }
  void commit() override { desk_.commit(); }
  bool halted() const override { return desk_.halted(); }

 private:
  ReportDesk& desk_;
  std::span<const std::size_t> plan_;
  std::size_t announced_ = 0;
};

}  // namespace

void ReportDesk::announce(std::size_t index) {
  if (announced_[index]) return;
  announced_[index] = true;
  reporter_.case_start(*cases_[index]);
}

void ReportDesk::deliver(Finished& done) {
  if (reported_[done.index]) return;
  reported_[done.index] = true;
  announce(done.index);
  switch (done.outcome) {
    case Outcome::ok: ++summary_.passed; break;
    case Outcome::ignored: ++summary_.ignored; break;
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

ExecOutcome execute_cases(CaseList cases, const ExecConfig& config,
                          Reporter& reporter, ReportOutput& output) {
  const auto start = config.clock();
  ReportDesk desk(cases, config, reporter, output);
  ExecOutcome outcome;
  if (config.supervise) {
    outcome.interrupted = supervise_cases(cases, config, desk);
  } else {
    std::vector<std::size_t> plan(cases.size());
    std::iota(plan.begin(), plan.end(), std::size_t{0});
    WorkerBoard board(std::clamp<std::size_t>(config.workers, 1, std::max<std::size_t>(1, cases.size())),
                      false);
    DeskEvents events(desk, plan);
    run_pool(cases, plan, config, events, board);
  }
  outcome.summary = desk.summary();
  const RunSummary& s = outcome.summary;
  outcome.summary.total = outcome.interrupted ? s.passed + s.failed + s.ignored : cases.size();
  outcome.summary.elapsed = config.clock() - start;
  return outcome;
}

}  // namespace runner::detail
