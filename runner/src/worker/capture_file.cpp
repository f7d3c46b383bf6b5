// The capture file.

#include "worker/capture_file.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace runner::detail {

int make_capture_file() { return ::memfd_create("case output", MFD_CLOEXEC); }

std::uint64_t capture_end(int fd) {
  const off_t end = ::lseek(fd, 0, SEEK_CUR);
  return end < 0 ? 0 : static_cast<std::uint64_t>(end);
}

std::string read_capture(int fd, std::uint64_t begin, std::uint64_t size) {
  std::string output;
  if (fd < 0) return output;
  output.resize(size);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, output.data() + done, size - done, static_cast<off_t>(begin + done));
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  output.resize(done);
  return output;
}

}  // namespace runner::detail
