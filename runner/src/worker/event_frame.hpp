#pragma once
// The events of the worker process on their way to the supervisor: frames of a fixed head
// and two byte strings, appended to a batch that goes through the pipe with one write.
// Both ends are the same program, so the head is sent as it lies in memory.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace runner::detail {

enum class FrameKind : std::uint8_t {
  /// The cases at plan positions before `value` have been started.
  started = 1,
  /// Case `value` finished: outcome, time, message, output.
  result,
  /// Case `value` has been running past the long-running mark.
  long_running,
  /// The worker process ran its plan to the end (or stopped as asked) and exits.
  done,
};

/// Bits of FrameHead::flags.
inline constexpr std::uint8_t frame_has_time = 1;  // result: time_ns is set
inline constexpr std::uint8_t frame_wants_ack = 2;  // started: answer with one byte

struct FrameHead {
  /// The whole frame's size, head included.
  std::uint32_t size = 0;
  FrameKind kind = FrameKind::done;
  std::uint8_t outcome = 0;
  std::uint8_t flags = 0;
  std::uint8_t unused = 0;
  std::uint64_t value = 0;
  std::int64_t time_ns = 0;
  std::uint32_t message_size = 0;
  std::uint32_t output_size = 0;
};

/// Appends one frame to `batch`.
inline void append_frame(std::string& batch, FrameHead head, std::string_view message = {},
                         std::string_view output = {}) {
  head.message_size = static_cast<std::uint32_t>(message.size());
  head.output_size = static_cast<std::uint32_t>(output.size());
  head.size = static_cast<std::uint32_t>(sizeof head + message.size() + output.size());
  batch.append(reinterpret_cast<const char*>(&head), sizeof head);
  batch.append(message);
  batch.append(output);
}

/// A frame read back; the strings point into the buffer it was read from.
struct Frame {
  FrameHead head;
  std::string_view message;
  std::string_view output;
};

/// Takes the first whole frame off the front of `pending`; false when none is complete.
inline bool take_frame(std::string_view& pending, Frame& frame) {
  if (pending.size() < sizeof(FrameHead)) return false;
  std::memcpy(&frame.head, pending.data(), sizeof(FrameHead));
  if (pending.size() < frame.head.size) return false;
  const std::string_view body = pending.substr(sizeof(FrameHead), frame.head.size - sizeof(FrameHead));
  frame.message = body.substr(0, frame.head.message_size);
  frame.output = body.substr(frame.head.message_size, frame.head.output_size);
  pending.remove_prefix(frame.head.size);
  return true;
}

}  // namespace runner::detail
