#pragma once
// The worker pool: runs a plan of cases on worker threads and passes what happens to a
// receiver, which is the reporters in the runner's own process or the pipe to the
// supervisor in a worker process. It reports nothing itself.

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "run/execute.hpp"
#include "runner/case.hpp"
#include "runner/report.hpp"
#include "worker/worker_board.hpp"

namespace runner::detail {

/// A finished case on its way to the reporters.
struct Finished {
  /// The case's index in the selection.
  std::size_t index = 0;
  Outcome outcome = Outcome::ok;
  std::string message;
  std::string output;
  std::optional<std::chrono::nanoseconds> time;
  /// When the worker queued it; orders results of different workers.
  std::chrono::steady_clock::time_point finished_at;
};

/// Where the pool's events go. Calls come from one thread at a time.
class PoolEvents {
 public:
  virtual ~PoolEvents() = default;
  /// The cases at plan positions before `end` have been started, in plan order.
  virtual void started(std::size_t end) = 0;
  virtual void finished(Finished& done) = 0;
  /// Case `index` has been running past the long-running mark.
  virtual void long_running(std::size_t index) = 0;
  /// Pushes out what was passed so far (once per batch of results).
  virtual void commit() = 0;
  /// Whether the pool should start no further case (the report cannot be written).
  virtual bool halted() const = 0;
};

/// Runs the cases at `plan` (indices into `cases`, in start order) on `config.workers`
/// workers, keeping `board` up to date. Returns when every started case is finished.
void run_pool(CaseList cases, std::span<const std::size_t> plan,
              const ExecConfig& config, PoolEvents& events, WorkerBoard& board);

}  // namespace runner::detail
