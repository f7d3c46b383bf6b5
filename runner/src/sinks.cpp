// Sinks of the execution core.

#include "sinks.hpp"

#include <unistd.h>

#include <cerrno>

namespace runner::detail {
namespace {
// Collects report bytes in a string and writes them to a file descriptor once 64 KiB have gathered
// or a flush is asked for. BatchSink passes bytes on at once but holds flushes back until
// commit().
constexpr std::size_t flush_threshold = 64 * 1024;
}

FdSink::FdSink(int fd, bool owned) : fd_(fd), owned_(owned) {}

FdSink::~FdSink() {
  flush();
  if (owned_ && fd_ >= 0) ::close(fd_);
}

void FdSink::write(std::string_view bytes) {
  if (error_ != 0) return;
  buffer_.append(bytes);
  // Checked after appending, so the buffer can pass the threshold by the size of the last piece.
  if (buffer_.size() >= flush_threshold) flush();
}

void FdSink::flush() {
  std::size_t done = 0;
  while (error_ == 0 && done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0) {
      error_ = EIO;  // no progress: give up rather than spin
    } else if (errno != EINTR) {
      error_ = errno;
    }
  }
  // Also empties the buffer after an error, dropping what was not written.
  buffer_.clear();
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
