// The build system's marker files.

#include "entry/protocol_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace runner::detail {

int touch_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return errno;
  const int error = ::futimens(fd, nullptr) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

PrematureExitMark::PrematureExitMark(std::string path) : path_(std::move(path)) {
  if (path_.empty()) return;
  const int fd =
      ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    error_ = errno;
    path_.clear();
    return;
  }
  ::close(fd);
}

PrematureExitMark::~PrematureExitMark() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

}  // namespace runner::detail
