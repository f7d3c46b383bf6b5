#pragma once
// Record extraction: moves the values of an accepted match result into the records.

#include <string_view>
#include <variant>

#include "args/error.hpp"
#include "args/matches.hpp"
#include "cli/records.hpp"

namespace vesk {

/// A record of type T, or the parse error that kept it from being complete.
template <class T>
using Extracted = std::variant<T, args::Error>;

/// Root extraction: `command` holds the top-level record when a known subcommand matched.
Extracted<Cli> extract_cli(args::Matches& matches);
/// Takes the matched top-level subcommand out of `matches` and fills its variant.
Extracted<Commands> extract_commands(args::Matches& matches);
/// Takes the matched live subcommand out of `matches` (the result of "live").
Extracted<LiveCommands> extract_live_commands(args::Matches& matches);
/// True exactly for the 28 primary top-level names, compared whole and case-sensitively.
bool is_known_subcommand(std::string_view name) noexcept;

}  // namespace vesk
