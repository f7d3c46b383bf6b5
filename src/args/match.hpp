#pragma once
// Matching an argument vector against a command tree.

#include <span>
#include <string_view>
#include <variant>

#include "args/error.hpp"
#include "args/matches.hpp"
#include "args/tree.hpp"

namespace args {

/// The match result of an accepted vector, or the error that refused it (help and
/// version requests included).
using MatchOutcome = std::variant<Matches, Error>;

/// Matches `argv` against `tree`. argv[0] is the program name: it is not matched, and its
/// last path component names the program in usage and help. Never prints, never exits.
/// The result does not refer to the tree, which may be released right after.
MatchOutcome match(const Tree& tree, std::span<const std::string_view> argv);

}  // namespace args
