#pragma once
// Backtraces of failed checks: addresses taken in fail(), names looked up when reported.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace runner::detail {

/// Return addresses of a call stack, innermost first; fixed size, no allocation.
struct Trace {
  std::array<std::uintptr_t, 64> pcs{};
  std::size_t size = 0;
};

/// The caller's stack, leaving out `skip` frames above the caller.
Trace capture_trace(int skip);

/// Appends "stack backtrace:" and one entry per frame (function, then file and line when
/// known), up to the runner's own frame that called the case.
void append_trace(std::string& out, const Trace& trace);

}  // namespace runner::detail
