#pragma once
// The run board: memory shared by the supervisor and its worker processes, mapped before the
// first fork. Workers write it with plain atomic stores, no system call; the supervisor reads
// it at any moment, also after a worker died, so nothing a worker knew is lost or held back.
//   header:  the next position to take (and the stop bit), the run's once-only flags;
//   slots:   one per worker: which case it runs, since when, how its process faulted;
//   records: one per case, written once when the case ends.
// A case can write over this memory like any other; the supervisor believes no value it
// reads here without checking it against what is possible.
//
// The protocol, field by field (W: the worker that owns the slot or took the position;
// S: the supervisor). A release store publishes every plain or relaxed write before it to
// the acquire load that reads its value; nothing else orders anything.
//   field                    writer, when                         reader, after
//   header.next              W take(): CAS acq_rel; S stop()      S taken()/taken_raw(): acquire
//   header.sequence          W before record.state (relaxed)      S via record.state
//   header.failure_noted     W's failure report (exchange)        every worker's report
//   slot.pid                 W at start (relaxed)                 W's own crash handler
//   slot.since_ns            W before slot.running (relaxed);     S after loading slot.running
//                            W at a case's end, before running=0  (acquire), then running again
//   slot.output_begin        W before slot.running (relaxed)      S after slot.running (acquire)
//   slot.running             W: position + 1 (release), 0 after   S: acquire
//                            the record (release)
//   slot.stray_signal        W's crash handler (relaxed)          S after reaping W
//   slot.wants_ack           W (release); S clears (relaxed)      S: acquire
//   slot.finished/retiring/  W last (release)                     S: acquire; after reaping W
//   board_fault
//   record fields            W before record.state (plain)        S after record.state == done
//   record.state             W last: done (release)               S: acquire
// After reaping a worker, S reads and resets its slot: the worker's writes all happened.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <optional>

namespace runner::detail {

/// One worker's slot. Only lock-free atomics: they work across processes and in handlers.
struct alignas(64) WorkerSlot {
  /// Position + 1 of the case running now; 0 between cases.
  std::atomic<std::uint64_t> running{0};
  /// When that case started, or when the last one ended (between cases), in
  /// board_clock_ns(): a worker that takes no next case is timed from there.
  std::atomic<std::int64_t> since_ns{0};
  /// Where that case's output starts in the worker's capture file.
  std::atomic<std::uint64_t> output_begin{0};
  /// The worker process; a crash handler in any other process leaves the slot alone.
  std::atomic<std::int32_t> pid{0};
  /// Set by the crash handler when the fault hit a thread other than the worker's own.
  std::atomic<std::int32_t> stray_signal{0};
  /// Set when the worker waits for the supervisor to announce its case (one worker, output
  /// not captured), cleared by the supervisor.
  std::atomic<std::uint32_t> wants_ack{0};
  /// Set when the worker found no case left and is about to end.
  std::atomic<std::uint32_t> finished{0};
  /// Set when a case took the worker's own descriptors (closed or replaced them): the
  /// worker ends after recording that case, and a fresh one takes over.
  std::atomic<std::uint32_t> retiring{0};
  /// Set when the worker was handed a position it had passed already: a case wrote over the
  /// board.
  std::atomic<std::uint32_t> board_fault{0};
};

/// How far a case record is. `done` is no small number, so that memory a case filled with
/// one byte value does not read as a finished record.
enum class RecordState : std::uint8_t { waiting = 0, done = 0xd5 };

/// Record flags.
enum RecordFlag : std::uint8_t {
  /// The case moved, truncated or redirected its standard descriptors: the output range is
  /// the runner's best account, and may miss or hold bytes that were not the case's.
  output_moved = 1,
  /// The text after the output begins with a line that names the processes the case left
  /// running.
  left_note = 2,
};

/// A finished case, written by its worker; the state is stored last. Its output and then its
/// failure text (after a note of the processes it left running, if any) lie one after the
/// other in the worker's capture file.
struct CaseRecord {
  std::atomic<RecordState> state{RecordState::waiting};
  std::uint8_t outcome = 0;
  std::uint8_t has_time = 0;
  std::uint8_t flags = 0;
  /// The worker process that ran it (the supervisor's count of started workers).
  std::uint32_t worker = 0;
  std::int64_t time_ns = 0;
  std::uint64_t output_begin = 0;
  std::uint64_t output_size = 0;
  /// The text after the output: [output_begin + output_size, + message_size). With
  /// `left_note`, its first line is the note and the failure text (if any) follows it.
  std::uint64_t message_size = 0;
  /// Completion order across workers.
  std::uint64_t sequence = 0;
};

static_assert(std::atomic<std::uint64_t>::is_always_lock_free &&
              std::atomic<std::int64_t>::is_always_lock_free &&
              std::atomic<std::int32_t>::is_always_lock_free &&
              std::atomic<RecordState>::is_always_lock_free);

/// The shared memory of one run.
class RunBoard {
 public:
  /// Maps room for `cases` records and `workers` slots; throws std::system_error (with the
  /// mapping's errno) on failure.
  RunBoard(std::size_t cases, std::size_t workers);
  ~RunBoard();
  RunBoard(const RunBoard&) = delete;
  RunBoard& operator=(const RunBoard&) = delete;

  /// Maps every page of the board into the calling process at once: one call instead of a
  /// fault per page as the records fill (nothing happens where the system cannot do it).
  void populate();

  /// The next position to take, or none once all are taken or the run stopped.
  std::optional<std::size_t> take();
  /// The value of the next position as stored, stop bit removed: more than the case count
  /// only when a case wrote over the board.
  std::uint64_t taken_raw() const {
    return header_->next.load(std::memory_order_acquire) & ~stop_bit;
  }
  /// No case starts from now on.
  void stop() { header_->next.fetch_or(stop_bit, std::memory_order_acq_rel); }
  bool stopped() const { return (header_->next.load(std::memory_order_acquire) & stop_bit) != 0; }
  /// Positions handed out so far (never more than the case count).
  std::size_t taken() const {
    return static_cast<std::size_t>(std::min<std::uint64_t>(taken_raw(), cases_));
  }
  /// The next completion number.
  std::uint64_t next_sequence() {
    return header_->sequence.fetch_add(1, std::memory_order_relaxed);
  }
  /// The run's flag for the backtrace note: set by the first failure report of any worker.
  std::atomic<std::uint32_t>& failure_noted() { return header_->failure_noted; }

  WorkerSlot& slot(std::size_t worker) { return slots_[worker]; }
  const WorkerSlot& slot(std::size_t worker) const { return slots_[worker]; }
  CaseRecord& record(std::size_t position) { return records_[position]; }
  const CaseRecord& record(std::size_t position) const { return records_[position]; }

 private:
  static constexpr std::uint64_t stop_bit = std::uint64_t{1} << 63;

  struct alignas(64) Header {
    std::atomic<std::uint64_t> next{0};
    std::atomic<std::uint64_t> sequence{0};
    std::atomic<std::uint32_t> failure_noted{0};
  };

  void* memory_ = nullptr;
  std::size_t bytes_ = 0;
  std::size_t cases_ = 0;
  Header* header_ = nullptr;
  WorkerSlot* slots_ = nullptr;
  CaseRecord* records_ = nullptr;
};

/// CLOCK_MONOTONIC in nanoseconds: the same clock in every process of the run.
std::int64_t board_clock_ns();

}  // namespace runner::detail
