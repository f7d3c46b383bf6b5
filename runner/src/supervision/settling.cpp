// Settling the cases of a worker's end.

#include "supervision/settling.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "supervision/board_reading.hpp"
#include "supervision/fault_words.hpp"
#include "supervision/worker_lives.hpp"
#include "worker/case_run.hpp"

namespace runner::detail {
namespace {

/// Workers in a row that ended between cases, no result between them, before the run gives
/// up on the rest.
constexpr int fruitless_limit = 3;

/// The reason of the case a worker was running when it ended with `status`; a crash also
/// gets its line for standard error in `notice`.
std::string end_line(const SupervisedRun& run, WorkerState was, const WorkerSlot& slot,
                     std::size_t position, int status, int stop_signal, std::string& notice) {
  if (stop_signal != 0) return interrupted_line(stop_signal);
  if (was == WorkerState::stopped_for_time) return time_limit_line(*run.config.case_time_limit);
  if (WIFSIGNALED(status)) {
    notice = crashed_thread_line(run.cases[position]->name, WTERMSIG(status));
    const int stray = slot.stray_signal.load(std::memory_order_relaxed);
    return stray != 0 ? stray_crash_line(stray) : crash_line(WTERMSIG(status));
  }
  return exit_line(WIFEXITED(status) ? WEXITSTATUS(status) : status);
}

}  // namespace

void write_error_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void settle_end(SupervisedRun& run, std::size_t serial, int status, int stop_signal) {
  Worker& w = run.workers[serial];
  const WorkerState was = w.state;
  run.last_status = status;
  look(run);
  bool ended_between_cases = false;
  w.state = WorkerState::ended;
  WorkerSlot& slot = run.board->slot(w.slot);
  const std::uint64_t running = slot.running.load(std::memory_order_acquire);
  if (running != 0 && running <= run.cases.size() && run.board_fault.empty() &&
      !run.desk.reported(running - 1)) {
    const std::size_t position = running - 1;
    const std::int64_t since = slot.since_ns.load(std::memory_order_acquire);
    const std::int64_t now = board_clock_ns();
    std::string notice;
    const std::string line = end_line(run, was, slot, position, status, stop_signal, notice);
    const Outcome outcome = was == WorkerState::stopped_for_time && stop_signal == 0
                                ? Outcome::time_failed
                                : Outcome::failed;
    Finished done = fault_result(
        position, capture_from(w, slot.output_begin.load(std::memory_order_relaxed)), line, outcome);
    done.time = std::chrono::nanoseconds(now >= since ? now - since : 0);
    run.desk.deliver(done);
    run.desk.commit();
    // After the result's line: a console shared by both streams keeps its lines whole.
    if (!notice.empty()) write_error_line(notice);
    if (run.config.fail_fast) run.board->stop();
  } else if (slot.finished.load(std::memory_order_acquire) == 0 &&
             was == WorkerState::working) {
    // Ended between cases: retired after a case took its descriptors, or died.
    ended_between_cases = true;
  }
  // Only such ends with no result since the last worker's end count toward giving up: a
  // worker that retires has recorded its case, and a run that moves on is not workers that
  // keep ending.
  const std::size_t results = run.desk.results();
  if (results != run.results_at_last_end) run.fruitless = 0;
  run.results_at_last_end = results;
  if (ended_between_cases && ++run.fruitless >= fruitless_limit) fail_untaken(run, lost_line(status));
  slot.running.store(0, std::memory_order_relaxed);
  slot.stray_signal.store(0, std::memory_order_relaxed);
  slot.wants_ack.store(0, std::memory_order_relaxed);
  slot.finished.store(0, std::memory_order_relaxed);
  slot.retiring.store(0, std::memory_order_relaxed);
  run.slot_owner[w.slot] = no_worker;
  close_worker_fds(w);
}

void fail_lost(SupervisedRun& run) {
  for (const std::size_t p : run.pending) {
    Finished lost = fault_result(p, {}, lost_line(run.last_status));
    run.desk.deliver(lost);
  }
  run.pending.clear();
  run.desk.commit();
}

void fail_untaken(SupervisedRun& run, const std::string& line) {
  run.board->stop();
  for (std::size_t p = run.board->taken(); p < run.cases.size(); ++p) {
    if (run.desk.reported(p)) continue;
    Finished done = fault_result(p, {}, line);
    run.desk.deliver(done);
  }
  run.desk.commit();
}

void fail_without_board(SupervisedRun& run, int error) {
  write_error_line(std::string("error: cannot map the run board: ") + std::strerror(error) + "\n");
  const std::string line = no_board_line(error);
  for (std::size_t p = 0; p < run.cases.size() && !run.desk.halted(); ++p) {
    const CaseDescriptor& desc = *run.cases[p];
    Finished done = run.config.runs(desc) ? fault_result(p, {}, line)
                                          : unrun_result(p, desc, run.config);
    run.desk.deliver(done);
  }
  run.desk.commit();
}

void fail_for_board(SupervisedRun& run) {
  write_error_line("error: " + run.board_fault + "; the run board was overwritten, the run stops\n");
  end_workers(run, nullptr, 0);
  const std::string line = board_line(run.board_fault);
  for (std::size_t p = 0; p < run.cases.size(); ++p) {
    if (run.desk.reported(p)) continue;
    Finished done = fault_result(p, {}, line);
    run.desk.deliver(done);
  }
  run.desk.commit();
}

void report_unrun(SupervisedRun& run) {
  for (std::size_t i = 0; i < run.cases.size() && !run.desk.halted(); ++i) {
    Finished done = unrun_result(i, *run.cases[i], run.config);
    run.desk.deliver(done);
  }
  run.desk.commit();
}

}  // namespace runner::detail
