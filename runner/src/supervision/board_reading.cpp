// Reading the run board.

#include "supervision/board_reading.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "supervision/fault_words.hpp"
#include "worker/capture_file.hpp"

namespace runner::detail {
namespace {

/// A worker's note of processes left running is never longer: it names a bounded number.
constexpr std::uint64_t most_note_bytes = 64 * 1024;
/// Delivered output is given back to the system in pieces of at least this size.
constexpr std::uint64_t release_step = 256 * 1024;

CaptureText read_from(const Worker& w, std::uint64_t begin, std::uint64_t size) {
  const bool own = w.reader_fd >= 0;
  return read_capture(own ? w.reader_fd : w.capture_fd, begin, size, own);
}

/// What on the board cannot be so: a position past the registry or behind one already seen,
/// a running case that does not exist, a worker handed a case twice. Empty when all holds.
std::string impossible_header(const SupervisedRun& run) {
  const std::uint64_t raw = run.board->taken_raw();
  const std::size_t count = run.cases.size();
  if (raw > count || raw < run.scanned) {
    return "the next case to take is " + std::to_string(raw) + " of " + std::to_string(count) +
           (raw < run.scanned ? ", behind cases already taken" : "");
  }
  for (std::size_t s = 0; s < run.slots; ++s) {
    const WorkerSlot& slot = run.board->slot(s);
    const std::uint64_t running = slot.running.load(std::memory_order_acquire);
    if (running > count) {
      return "a worker's running case is " + std::to_string(running - 1) + " of " +
             std::to_string(count);
    }
    if (slot.board_fault.load(std::memory_order_acquire) != 0) {
      return "a worker was handed a case it had passed already";
    }
  }
  return {};
}

/// The result a worker recorded, every value checked: an outcome that does not exist, a
/// worker that was never started or a range that overflows fails the case with the reason
/// instead of being believed; a range past the capture file's end is read as far as it goes.
Finished recorded_result(SupervisedRun& run, std::size_t position) {
  const CaseRecord& record = run.board->record(position);
  const std::uint8_t outcome = record.outcome;
  const std::uint64_t begin = record.output_begin;
  const std::uint64_t size = record.output_size;
  const std::uint64_t message_size = record.message_size;
  if (outcome > static_cast<std::uint8_t>(Outcome::time_failed) ||
      record.worker >= run.workers.size() || size > UINT64_MAX - begin ||
      message_size > UINT64_MAX - begin - size) {
    return fault_result(position, {}, board_line("the record of the case holds impossible values"));
  }
  Finished done;
  done.index = position;
  done.outcome = static_cast<Outcome>(outcome);
  Worker& w = run.workers[record.worker];
  // A passing case's output is read only when a report shows it.
  const bool shown = run.config.keep_passing_output ||
                     (done.outcome != Outcome::ok && done.outcome != Outcome::ignored);
  bool missing = (record.flags & output_moved) != 0;
  if (shown && size > 0) {
    CaptureText output = read_from(w, begin, size);
    done.output = std::move(output.text);
    missing = missing || output.missing;
  }
  if (message_size > 0) {
    CaptureText message = read_from(w, begin + size, message_size);
    done.message = std::move(message.text);
    if ((record.flags & left_note) != 0) {
      // The note's line first: said on standard error at the run's end whatever the report
      // shows, and under the case's output wherever that is shown.
      const std::size_t line_end = std::min(done.message.find('\n'), done.message.size());
      const std::string note = done.message.substr(0, std::min<std::size_t>(line_end, most_note_bytes));
      done.message.erase(0, std::min(line_end + 1, done.message.size()));
      run.left_behind.noted(run.cases[position]->name, note);
      if (shown) {
        if (!done.output.empty() && done.output.back() != '\n') done.output += '\n';
        done.output += note;
        done.output += '\n';
      }
    }
    if (message.missing) done.message += "\n(the rest of this text was lost with its capture file)";
  }
  if (shown && missing) {
    if (!done.output.empty() && done.output.back() != '\n') done.output += '\n';
    done.output += moved_output_note();
    done.output += '\n';
  }
  w.delivered_to = std::max(w.delivered_to, begin + size + message_size);
  if (record.has_time) {
    done.time = std::chrono::nanoseconds(std::max<std::int64_t>(record.time_ns, 0));
  }
  return done;
}

/// Gives back the memory of output every report has had.
void release_delivered(SupervisedRun& run) {
  for (Worker& w : run.workers) {
    if (w.capture_fd < 0 || w.delivered_to < w.released_to + release_step) continue;
    release_capture(w.capture_fd, w.released_to, w.delivered_to);
    w.released_to = w.delivered_to;
  }
}

/// Lets a worker that waits for its case's name to be out start the case.
void answer_waiting_workers(SupervisedRun& run) {
  if (run.ack[1] < 0) return;
  for (std::size_t s = 0; s < run.slots; ++s) {
    WorkerSlot& slot = run.board->slot(s);
    if (slot.wants_ack.load(std::memory_order_acquire) == 0) continue;
    const std::uint64_t running = slot.running.load(std::memory_order_acquire);
    if (running == 0 || !run.desk.announced(running - 1)) continue;
    slot.wants_ack.store(0, std::memory_order_relaxed);
    const char byte = 0;
    while (::write(run.ack[1], &byte, 1) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace

void look(SupervisedRun& run) {
  if (!run.board_fault.empty()) return;
  run.board_fault = impossible_header(run);
  if (!run.board_fault.empty()) return;
  for (const std::size_t taken = run.board->taken(); run.scanned < taken; ++run.scanned) {
    run.pending.push_back(run.scanned);
  }
  std::vector<std::size_t> done;
  std::erase_if(run.pending, [&](std::size_t p) {
    if (run.desk.reported(p)) return true;
    const RecordState state = run.board->record(p).state.load(std::memory_order_acquire);
    if (state != RecordState::done) {
      if (state != RecordState::waiting) {
        run.board_fault = "the record of case " + std::to_string(p) + " is in no known state";
      }
      return false;
    }
    done.push_back(p);
    return true;
  });
  if (run.slots > 1) {
    std::sort(done.begin(), done.end(), [&](std::size_t a, std::size_t b) {
      return run.board->record(a).sequence < run.board->record(b).sequence;
    });
  }
  for (const std::size_t p : done) {
    Finished finished = recorded_result(run, p);
    run.desk.deliver(finished);
  }
  release_delivered(run);
  for (std::size_t s = 0; s < run.slots; ++s) {
    const std::uint64_t running = run.board->slot(s).running.load(std::memory_order_acquire);
    if (running == 0 || run.desk.reported(running - 1)) continue;
    // One worker: its name goes out only after every case before it, also when the worker
    // ran on past this look's reading of the board.
    if (run.slots == 1 && (run.pending.empty() || run.pending.front() != running - 1)) continue;
    run.desk.announce(running - 1);
  }
  run.desk.commit();
  answer_waiting_workers(run);
}

std::string capture_from(const Worker& w, std::uint64_t begin) {
  return read_from(w, begin, UINT64_MAX - begin).text;
}

}  // namespace runner::detail
