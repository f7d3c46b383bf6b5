#pragma once
// Per-thread capture of std::cout, std::cerr and std::clog.

namespace runner::detail {

/// Puts the routing buffers in front of the standard streams, once per process. Afterwards
/// a thread with a capture target (set_capture_target) writes into it, all others write
/// through to the original buffers.
void install_capture();

}  // namespace runner::detail
