#pragma once
// What the parts of a supervised run share: the cases and settings, the run board, the
// worker processes and the positions still to report. The parts, one job each:
//   board_reading  reads the board and the capture files, and reports what they hold;
//   worker_lives   starts and ends worker processes;
//   timekeeping    the time limits and the long-running notices;
//   settling       what a worker's end, or a run that cannot go on, means for the cases;
//   supervisor     the run's course, and the wait between looks.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/report_desk.hpp"
#include "core/run_types.hpp"
#include "supervision/left_behind.hpp"
#include "worker/run_board.hpp"

namespace runner::detail {

/// No worker owns a slot.
constexpr std::size_t no_worker = std::numeric_limits<std::size_t>::max();
/// Longest sleep while workers run: results of quick cases and the start of a case that
/// hangs are on the console this soon.
constexpr std::int64_t look_interval_ns = 10'000'000;

/// Where a worker process is in its life, as the supervisor knows it.
enum class WorkerState {
  /// Running cases.
  working,
  /// Killed by the supervisor: a case ran past the time limit.
  stopped_for_time,
  /// Killed by the supervisor: with the run, or for not taking its next case in time.
  stopped,
  /// Reaped.
  ended,
};

struct Worker {
  pid_t pid = -1;
  int pidfd = -1;
  int capture_fd = -1;
  /// The supervisor's own reading position in the capture file (-1: reads go through
  /// capture_fd with pread only).
  int reader_fd = -1;
  /// Output up to here was delivered and its memory given back.
  std::uint64_t released_to = 0;
  /// The end of the last delivered case's output and text.
  std::uint64_t delivered_to = 0;
  std::size_t slot = 0;
  WorkerState state = WorkerState::working;

  bool alive() const { return state != WorkerState::ended; }
  bool stopped_by_supervisor() const {
    return state == WorkerState::stopped || state == WorkerState::stopped_for_time;
  }
};

struct SupervisedRun {
  SupervisedRun(CaseList cases, const ExecConfig& config, ReportDesk& desk)
      : cases(cases), config(config), desk(desk), noticed(cases.size(), false) {}

  CaseList cases;
  const ExecConfig& config;
  ReportDesk& desk;
  std::optional<RunBoard> board;
  std::size_t slots = 1;
  /// Fewer workers than slots when no more could be started.
  std::size_t slots_limit = std::numeric_limits<std::size_t>::max();
  /// Every worker process started, by serial number.
  std::vector<Worker> workers;
  /// Per slot, the serial of the worker in it, or no_worker.
  std::vector<std::size_t> slot_owner;
  std::vector<bool> noticed;
  /// Positions taken and not yet reported, and the first position not yet looked at.
  std::vector<std::size_t> pending;
  std::size_t scanned = 0;
  int wake_fd = -1;
  /// One worker without capture: the byte that lets it start a case.
  int ack[2] = {-1, -1};
  /// The stop signals' pipe: the supervisor's, closed in every worker.
  int stop_fds[2] = {-1, -1};
  std::int64_t started_at = 0;
  /// The wait status of the last worker that ended.
  int last_status = 0;
  /// Workers in a row that ended between cases with no result between them, and the number
  /// of results when the last worker ended.
  int fruitless = 0;
  std::size_t results_at_last_end = 0;
  bool interrupted = false;
  /// Processes the cases left running, ended at the run's end.
  LeftBehind left_behind;
  /// What was found impossible on the board; empty while it holds together.
  std::string board_fault;

  std::size_t active_workers() const;
};

/// Writes a line of the supervisor's own to standard error, at once.
void write_error_line(const std::string& line);

}  // namespace runner::detail
