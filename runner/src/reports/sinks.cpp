// Sinks of the execution core.

#include "reports/sinks.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace runner::detail {
namespace {
// Gathers report bytes for a file descriptor and passes them to write(2) in blocks of up to 64
// KiB, larger pieces going out directly. BatchSink sits in front and delays flushes until
// commit(). The first error sticks in error_ and stops further output.
constexpr std::size_t flush_threshold = 64 * 1024;
}

FdSink::FdSink(int fd, bool owned) : fd_(fd), owned_(owned) {}

FdSink::~FdSink() {
  flush();
  if (owned_ && fd_ >= 0) ::close(fd_);
}

void FdSink::write(std::string_view bytes) {
  if (error_ != 0) return;
  // used_ never exceeds the threshold, so the subtraction cannot wrap. With 65,000 bytes held, 536
  // are free, and a write of 1,000 flushes first.
  if (bytes.size() > flush_threshold - used_) {
    flush();
    // Runs after the flush, so earlier bytes keep their place ahead of this block.
    if (bytes.size() >= flush_threshold) {
      write_out(bytes.data(), bytes.size());
      return;
    }
  }
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(flush_threshold);
  std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

void FdSink::flush() {
  if (used_ > 0) write_out(buffer_.get(), used_);
  // Reset even after an error: bytes that could not be written are dropped.
  used_ = 0;
}

void FdSink::write_out(const char* bytes, std::size_t size) {
  std::size_t done = 0;
  while (error_ == 0 && done < size) {
    const ssize_t n = ::write(fd_, bytes + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0) {
      error_ = EIO;  // no progress: give up rather than spin
    } else if (errno != EINTR) {
      error_ = errno;
    }
  }
}

void BatchSink::write(std::string_view bytes) {
  inner_.write(bytes);
  error_ = inner_.error();
}

void BatchSink::commit() {
  if (pending_) inner_.flush();
  pending_ = false;
  error_ = inner_.error();
}

}  // namespace runner::detail
