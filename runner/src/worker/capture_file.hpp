#pragma once
// The capture file of a worker (or of a case run in this process): descriptors 1 and 2 point
// at it while cases run; a case's output is the range between two of its ends.

#include <cstdint>
#include <string>

namespace runner::detail {

/// A new capture file (memory-backed, closed on exec); -1 on failure.
int make_capture_file();
/// Where the next byte written through `fd` lands.
std::uint64_t capture_end(int fd);
/// Up to `size` bytes of the file from `begin`: what is there of them.
std::string read_capture(int fd, std::uint64_t begin, std::uint64_t size);

}  // namespace runner::detail
