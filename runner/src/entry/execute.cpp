// Running the selected cases: supervised in worker processes (supervision/), or in this
// process (worker/in_process.cpp); the reporting side is the same for both.

#include "entry/execute.hpp"

#include "supervision/supervisor.hpp"
#include "worker/in_process.hpp"

namespace runner::detail {

RunSummary execute_cases(CaseList cases, const ExecConfig& config, Reporter& reporter,
                         ReportOutput& output) {
  const auto start = config.clock();
  ReportDesk desk(cases, config, reporter, output);
  const bool interrupted = config.supervise ? supervise_cases(cases, config, desk)
                                            : run_in_this_process(cases, config, desk);
  RunSummary summary = desk.summary();
  summary.interrupted = interrupted;
  summary.total = interrupted ? desk.results() : cases.size();
  summary.elapsed = config.clock() - start;
  return summary;
}

}  // namespace runner::detail
