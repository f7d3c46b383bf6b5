#pragma once
// Where a build of the vesk tree places "live" and its subcommands: the two files declaring
// them work out their nodes ahead for these places, and each checks its own count.

#include <cstddef>

#include "args/tree.hpp"

namespace vesk::layout {

/// Id of "live": after the root and the 15 commands and 2 aliases declared before it.
inline constexpr args::CommandId live = 18;
/// Entries under "live": its 15 subcommands, no alias.
inline constexpr std::size_t live_entries = 15;
/// Id of the first command after "live" and its subcommands.
inline constexpr args::CommandId after_live = live + 1 + live_entries;

}  // namespace vesk::layout
