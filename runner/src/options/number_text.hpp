#pragma once
// Unsigned decimal numbers written by hand: on the command line and in the environment.
// Here, on the ground floor, so that every layer that reads one reads it the same way.

#include <cstdint>
#include <optional>
#include <string_view>

namespace runner {

/// Whether a leading '+' is part of a number. A build system writes bare digits, so its
/// variables take none; a person may write one.
enum class PlusSign { accepted, refused };

/// Reads `text` as a decimal number no greater than `max` into `value`. Returns why it is
/// not one, in the words a number parser gives: "cannot parse a number from an empty
/// string", "invalid digit in string" or "number too large for its type".
std::optional<std::string_view> parse_unsigned(std::string_view text, std::uint64_t max,
                                               PlusSign plus, std::uint64_t& value);

}  // namespace runner
