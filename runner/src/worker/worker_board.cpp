// The worker board's memory.

#include "worker/worker_board.hpp"

#include <sys/mman.h>

#include <ctime>
#include <new>

namespace runner::detail {

WorkerBoard::WorkerBoard(std::size_t workers, bool shared) : workers_(workers) {
  bytes_ = sizeof(Header) + workers * sizeof(WorkerSlot);
  const int kind = shared ? MAP_SHARED : MAP_PRIVATE;
  memory_ = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, kind | MAP_ANONYMOUS, -1, 0);
  if (memory_ == MAP_FAILED) throw std::bad_alloc();
  header_ = new (memory_) Header;
  slots_ = reinterpret_cast<WorkerSlot*>(static_cast<char*>(memory_) + sizeof(Header));
  // Default-initialised: the output areas stay untouched, so they cost no memory until used.
  for (std::size_t i = 0; i < workers; ++i) new (&slots_[i]) WorkerSlot;
}

WorkerBoard::~WorkerBoard() { ::munmap(memory_, bytes_); }

std::int64_t board_clock_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace runner::detail
