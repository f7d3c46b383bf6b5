// Time limits and notices.

#include "supervision/timekeeping.hpp"

#include <signal.h>

#include <algorithm>
#include <limits>

namespace runner::detail {

std::int64_t watch_times(SupervisedRun& run) {
  const std::int64_t now = board_clock_ns();
  std::int64_t next = std::numeric_limits<std::int64_t>::max();
  const bool notices = run.config.workers > 1;
  const std::size_t active = run.active_workers();
  if (active > 0) next = look_interval_ns;
  if (active < run.slots && run.board->taken() < run.cases.size()) {
    next = std::min(next, std::max<std::int64_t>(0, run.started_at + more_workers_after_ns - now));
  }
  const auto& limit = run.config.case_time_limit;
  for (Worker& w : run.workers) {
    if (w.state != WorkerState::working) continue;
    const WorkerSlot& slot = run.board->slot(w.slot);
    const std::uint64_t running = slot.running.load(std::memory_order_acquire);
    const std::int64_t since = slot.since_ns.load(std::memory_order_acquire);
    if (slot.running.load(std::memory_order_acquire) != running) continue;  // moved on
    const std::int64_t ran = now >= since ? now - since : 0;
    const bool between_cases = running == 0 || running > run.cases.size();
    // Between cases, a worker that takes no next case (stopped, or held up by something a
    // case left behind) is ended by the limit too; without a limit the run waits for it.
    if (between_cases && slot.finished.load(std::memory_order_acquire) != 0) continue;
    if (limit) {
      if (ran >= limit->count()) {
        w.state = between_cases ? WorkerState::stopped : WorkerState::stopped_for_time;
        ::kill(w.pid, SIGKILL);
        next = 0;
        continue;
      }
      next = std::min(next, limit->count() - ran);
    }
    if (between_cases || !notices) continue;
    const std::size_t position = running - 1;
    if (run.noticed[position]) continue;
    const std::int64_t mark = run.config.long_running_notice.count();
    if (ran >= mark) {
      run.noticed[position] = true;
      run.desk.notice(position);
      run.desk.commit();
    } else {
      next = std::min(next, mark - ran);
    }
  }
  return next;
}

}  // namespace runner::detail
