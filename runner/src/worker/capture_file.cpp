// The capture file.

#include "worker/capture_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace runner::detail {

int make_capture_file() {
  const int fd = ::memfd_create("case output", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return fd;
  // A case cannot cut the file (output of earlier cases not yet read stays there), nor seal
  // it against the writes of the cases after it.
  ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL);
  // The memory file's own description has no atomic position: two writers sharing it (a
  // case's threads, its standard output and error, its children) could take the same one and
  // write over each other. One opened by path has it.
  const int writable = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDWR | O_CLOEXEC);
  if (writable < 0) return fd;
  ::close(fd);
  return writable;
}

int open_capture_reader(int fd) {
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

std::int64_t capture_position(int fd) { return ::lseek(fd, 0, SEEK_CUR); }

namespace {

/// Appends [begin, end) of the file to `out` with pread; false when it ended early.
bool append_range(int fd, std::uint64_t begin, std::uint64_t end, std::string& out) {
  const std::size_t at = out.size();
  out.resize(at + (end - begin));
  std::uint64_t done = 0;
  while (begin + done < end) {
    const ssize_t n = ::pread(fd, out.data() + at + done, end - begin - done,
                              static_cast<off_t>(begin + done));
    if (n > 0) {
      done += static_cast<std::uint64_t>(n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  out.resize(at + done);
  return begin + done == end;
}

/// Whether some page of the file, as far as `text` (read from offset `begin`) holds it,
/// reads as zeros only.
bool has_zero_page(std::string_view text, std::uint64_t begin) {
  constexpr std::uint64_t page = 4096;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t piece = static_cast<std::size_t>(
        std::min<std::uint64_t>(page - (begin + at) % page, text.size() - at));
    const std::string_view part = text.substr(at, piece);
    if (std::all_of(part.begin(), part.end(), [](char c) { return c == '\0'; })) {
      return true;
    }
    at += piece;
  }
  return false;
}

}  // namespace

CaptureText read_capture(int fd, std::uint64_t begin, std::uint64_t size, bool own_position) {
  CaptureText read;
  struct stat info {};
  if (fd < 0 || size == 0) return read;
  if (::fstat(fd, &info) != 0) {
    read.missing = true;
    return read;
  }
  const auto file_end = static_cast<std::uint64_t>(info.st_size);
  const std::uint64_t wanted_end = size > UINT64_MAX - begin ? UINT64_MAX : begin + size;
  const std::uint64_t end = std::min(wanted_end, file_end);
  read.missing = end < wanted_end;
  if (begin >= end) return read;
  if (!own_position) {
    if (!append_range(fd, begin, end, read.text)) read.missing = true;
    return read;
  }
  // Read plainly first, a piece at a time: a hole reads as zeros, so a piece in which no
  // page's part reads all zeros has none and needs no search. The search costs the data
  // after the range (the kernel walks to the next hole), which would make reading many texts
  // quadratic; it starts only at a piece that may hold a hole.
  constexpr std::uint64_t plain_piece = 1 << 20;
  std::uint64_t at = begin;
  while (at < end) {
    const std::uint64_t to = std::min(end, at + plain_piece);
    const std::size_t piece_at = read.text.size();
    if (!append_range(fd, at, to, read.text)) {
      read.missing = true;
      return read;
    }
    if (has_zero_page(std::string_view(read.text).substr(piece_at), at)) {
      read.text.resize(piece_at);
      break;
    }
    at = to;
  }
  // Data and holes in turn; a file that cannot tell is read as one piece of data. A hole is
  // a forward seek: the zero bytes of the pages around it were never written either.
  while (at < end) {
    const off_t data = ::lseek(fd, static_cast<off_t>(at), SEEK_DATA);
    if (data < 0 && errno != ENXIO) {
      if (!append_range(fd, at, end, read.text)) read.missing = true;
      break;
    }
    const std::uint64_t from = data < 0 ? end : std::min(static_cast<std::uint64_t>(data), end);
    const bool after_hole = from > at;
    if (after_hole) {
      read.missing = true;
      while (!read.text.empty() && read.text.back() == '\0') read.text.pop_back();
    }
    if (from >= end) break;
    const off_t hole = ::lseek(fd, static_cast<off_t>(from), SEEK_HOLE);
    const std::uint64_t to = hole < 0 ? end : std::min(static_cast<std::uint64_t>(hole), end);
    const std::size_t piece_at = read.text.size();
    if (!append_range(fd, from, to, read.text)) {
      read.missing = true;
      break;
    }
    if (after_hole) {
      const std::size_t first = read.text.find_first_not_of('\0', piece_at);
      read.text.erase(piece_at, (first == std::string::npos ? read.text.size() : first) - piece_at);
    }
    at = to;
  }
  return read;
}

std::uint64_t write_all(int fd, std::string_view text) {
  std::uint64_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<std::uint64_t>(n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  return done;
}

PlacedText place_text(int fd, std::string_view text, std::uint64_t at_least) {
  const auto size = static_cast<off_t>(text.size());
  off_t end = ::lseek(fd, size, SEEK_CUR);
  if (end >= 0 && static_cast<std::uint64_t>(end - size) < at_least) {
    // The case moved the position back over its output: the room goes after the output.
    end = ::lseek(fd, static_cast<off_t>(at_least) + size, SEEK_SET);
  }
  if (end < 0) return {at_least, 0};
  PlacedText placed{static_cast<std::uint64_t>(end - size), 0};
  while (placed.written < text.size()) {
    const ssize_t n = ::pwrite(fd, text.data() + placed.written, text.size() - placed.written,
                               static_cast<off_t>(placed.at + placed.written));
    if (n > 0) {
      placed.written += static_cast<std::uint64_t>(n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  return placed;
}

void release_capture(int fd, std::uint64_t begin, std::uint64_t end) {
  if (fd < 0 || end <= begin) return;
  ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(begin),
              static_cast<off_t>(end - begin));
}

}  // namespace runner::detail
