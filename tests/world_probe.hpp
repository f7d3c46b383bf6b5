#pragma once
// The world probe: what code running in a process can observe of that process, written as
// `key: value` lines that compare equal between two runs in the same surroundings. Numbers
// that must differ between processes (pids, inodes) are left out or reduced to relations.

#include <string>
#include <string_view>
#include <vector>

namespace world_probe {

/// The observations, one `key: value` line each, in a fixed order.
using Lines = std::vector<std::string>;

/// Appends the line `key: value`.
void put(Lines& out, std::string_view key, std::string_view value);

/// "yes" or "no".
std::string_view yes_no(bool value);

/// The name of the error number `error` ("EINTR"), or "none" for 0.
std::string errno_name(int error);

/// usleep, nanosleep, poll, select and sigtimedwait, each asked to wait 200 ms: what each
/// returned, its errno, and whether the full time passed.
void observe_timed_calls(Lines& out);

/// A forked child's signal state, the same after an exec, the descriptors an exec keeps,
/// and what fork, exec and waitpid return.
void observe_children(Lines& out);

}  // namespace world_probe
