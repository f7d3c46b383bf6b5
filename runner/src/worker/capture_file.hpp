#pragma once
// The capture file of a worker (or of a case run in this process): descriptors 1 and 2 point
// at it while cases run; a case's output is the range between two of its ends. A case can
// move, cut or fill that file like any other, so a range read back is held to what the file
// really holds.

#include <cstdint>
#include <string>
#include <string_view>

namespace runner::detail {

/// A new capture file (memory-backed, closed on exec); -1 on failure.
int make_capture_file();
/// A descriptor of its own for reading the capture file `fd`: looking for holes moves its
/// file position, never the one the writers share. -1 when none can be had.
int open_capture_reader(int fd);
/// Where the next byte written through `fd` lands (-1 when `fd` has no position).
std::int64_t capture_position(int fd);

/// What a capture file holds of a range.
struct CaptureText {
  std::string text;
  /// Part of the range was not there: past the file's end, or a hole a forward seek left.
  bool missing = false;
};

/// The bytes of [begin, begin + size) that the file holds, cut at its end. Never more than
/// the file's size is read, whatever the range claims. With `own_position` (a reader from
/// open_capture_reader) holes are found and left out; otherwise `fd`'s position is not moved.
CaptureText read_capture(int fd, std::uint64_t begin, std::uint64_t size, bool own_position);
/// Writes all of `text` through `fd` (retrying after EINTR and short writes); returns how
/// much was written before an error stopped it.
std::uint64_t write_all(int fd, std::string_view text);
/// Where a text was placed, and how much of it was written.
struct PlacedText {
  std::uint64_t at = 0;
  std::uint64_t written = 0;
};
/// Writes `text` into room taken in one step at the position `fd` shares with every writer
/// of the case (the position moved past the room atomically), never before `at_least`:
/// whatever else writes meanwhile lands around it, never inside.
PlacedText place_text(int fd, std::string_view text, std::uint64_t at_least);
/// Gives the memory of [begin, end) back; the file keeps its size and its offsets.
void release_capture(int fd, std::uint64_t begin, std::uint64_t end);

}  // namespace runner::detail
