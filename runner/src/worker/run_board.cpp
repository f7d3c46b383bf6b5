// The run board's memory.

#include "worker/run_board.hpp"

#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <new>
#include <system_error>

namespace runner::detail {

RunBoard::RunBoard(std::size_t cases, std::size_t workers) : cases_(cases) {
  const std::size_t records_at = sizeof(Header) + workers * sizeof(WorkerSlot);
  if (cases > (SIZE_MAX - records_at) / sizeof(CaseRecord)) {
    throw std::system_error(ENOMEM, std::generic_category(), "mmap");
  }
  bytes_ = records_at + cases * sizeof(CaseRecord);
  // Untouched pages cost nothing: a small run touches one or two.
  memory_ = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE,
                   MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (memory_ == MAP_FAILED) throw std::system_error(errno, std::generic_category(), "mmap");
  char* base = static_cast<char*>(memory_);
  // The fresh mapping is zero, which is every member's initial value: nothing is written,
  // so no page is touched before it is used.
  header_ = std::launder(reinterpret_cast<Header*>(base));
  slots_ = std::launder(reinterpret_cast<WorkerSlot*>(base + sizeof(Header)));
  records_ = std::launder(reinterpret_cast<CaseRecord*>(base + records_at));
}

RunBoard::~RunBoard() { ::munmap(memory_, bytes_); }

void RunBoard::populate() {
#ifdef MADV_POPULATE_WRITE
  ::madvise(memory_, bytes_, MADV_POPULATE_WRITE);
#endif
}

std::optional<std::size_t> RunBoard::take() {
  std::uint64_t next = header_->next.load(std::memory_order_relaxed);
  for (;;) {
    if ((next & stop_bit) != 0 || next >= cases_) return std::nullopt;
    if (header_->next.compare_exchange_weak(next, next + 1, std::memory_order_acq_rel)) {
      return static_cast<std::size_t>(next);
    }
  }
}

std::int64_t board_clock_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace runner::detail
