#pragma once
// The reporting side of a run, the same whether the cases run in worker processes or in this
// one: it announces cases, counts results and hands them to the reporter, on one thread.

#include <cstddef>
#include <vector>

#include "core/run_types.hpp"
#include "reports/sinks.hpp"
#include "reports/reporter.hpp"
#include "runner/report.hpp"

namespace runner::detail {

/// The report's sinks: flushed once per batch of results, watched for write errors.
struct ReportOutput {
  std::vector<BatchSink*> sinks;
  /// Flushes what the reporters asked to flush.
  void commit();
  /// Whether any sink failed to write; the run then starts no further case.
  bool failed() const;
};

class ReportDesk {
 public:
  ReportDesk(CaseList cases, const ExecConfig& config, Reporter& reporter, ReportOutput& output)
      : cases_(cases), config_(config), reporter_(reporter), output_(output),
        announced_(cases.size(), false), reported_(cases.size(), false) {}

  /// case_start for case `index`, once.
  void announce(std::size_t index);
  /// Announces the case if needed, counts the result and reports it, once per case.
  void deliver(Finished& done);
  /// The long-running notice of case `index`.
  void notice(std::size_t index) { reporter_.case_running_long(*cases_[index]); }
  /// Writes out what the reporters asked to flush.
  void commit() { output_.commit(); }
  /// Whether the report can no longer be written.
  bool halted() const { return output_.failed(); }
  bool reported(std::size_t index) const { return reported_[index]; }
  bool announced(std::size_t index) const { return announced_[index]; }
  RunSummary& summary() { return summary_; }
  /// Cases with a result reported so far.
  std::size_t results() const { return summary_.passed + summary_.failed + summary_.ignored; }

 private:
  CaseList cases_;
  const ExecConfig& config_;
  Reporter& reporter_;
  ReportOutput& output_;
  RunSummary summary_;
  std::vector<bool> announced_;
  std::vector<bool> reported_;
};

}  // namespace runner::detail
