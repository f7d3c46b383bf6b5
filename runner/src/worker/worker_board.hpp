#pragma once
// The worker board: one slot per worker saying which case it runs and since when, in memory
// that the supervising process shares with the worker process. Workers write it with plain
// atomic stores (no system call per case); the supervisor reads it to enforce the time
// limit and, when the worker process dies, to know which cases were in flight. The crash
// handler and the exit hook of the worker process leave the fault and the case's output in
// the slot of the thread that caused it.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace runner::detail {

/// Bytes of a faulty case's output that its slot can keep.
inline constexpr std::size_t slot_output_capacity = 64 * 1024;

/// How a case ended its process, as its slot records it.
enum class SlotEnd : std::uint32_t { none, signal, exit };

/// One worker's slot. Only lock-free atomics: they work across processes and in handlers.
struct alignas(64) WorkerSlot {
  /// Index + 1 of the case running now; 0 while the worker is between cases.
  std::atomic<std::uint64_t> running{0};
  /// When that case started, in steady-clock nanoseconds (the same clock in both processes).
  std::atomic<std::int64_t> since_ns{0};
  /// The worker thread's kernel id.
  std::atomic<std::int32_t> tid{0};
  std::atomic<SlotEnd> end{SlotEnd::none};
  /// The signal number or the exit status, as `end` says.
  std::atomic<std::int32_t> end_value{0};
  /// Set once `output` holds a copy of the running case's captured output.
  std::atomic<std::uint32_t> saved{0};
  std::atomic<std::uint32_t> output_size{0};
  char output[slot_output_capacity];
};

static_assert(std::atomic<std::uint64_t>::is_always_lock_free &&
              std::atomic<std::int64_t>::is_always_lock_free &&
              std::atomic<std::int32_t>::is_always_lock_free);

/// The slots and the shared position of the next case to take. Anonymous memory: pages of
/// the output areas are only touched when a case faults.
class WorkerBoard {
 public:
  /// Maps `workers` slots, shared with child processes forked later when `shared`.
  WorkerBoard(std::size_t workers, bool shared);
  ~WorkerBoard();
  WorkerBoard(const WorkerBoard&) = delete;
  WorkerBoard& operator=(const WorkerBoard&) = delete;

  /// Positions of the plan handed out so far (may run past its end).
  std::atomic<std::uint64_t>& next() { return header_->next; }
  WorkerSlot& slot(std::size_t worker) { return slots_[worker]; }
  std::size_t size() const { return workers_; }

 private:
  struct alignas(64) Header {
    std::atomic<std::uint64_t> next{0};
  };
  void* memory_ = nullptr;
  std::size_t bytes_ = 0;
  std::size_t workers_ = 0;
  Header* header_ = nullptr;
  WorkerSlot* slots_ = nullptr;
};

/// The steady clock as the slots keep it.
std::int64_t board_clock_ns();

}  // namespace runner::detail
