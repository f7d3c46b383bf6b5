// Unsigned decimal numbers written by hand.
#include "options/number_text.hpp"

namespace runner {

// Folds the digits left to right after at most one plus; a failure inside the loop leaves a
// partial number in `value`.
std::optional<std::string_view> parse_unsigned(std::string_view text, std::uint64_t max,
                                               PlusSign plus, std::uint64_t& value) {
  if (text.empty()) return "cannot parse a number from an empty string";
  if (text[0] == '+') {
    if (plus == PlusSign::refused) return "invalid digit in string";
    text.remove_prefix(1);
  }
  if (text.empty()) return "invalid digit in string";
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return "invalid digit in string";
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checked before multiplying: with max 255, 25 then 6 fails because 25 > 24, while 25 then 5
    // passes.
    if (value > (max - digit) / 10) return "number too large for its type";
    value = value * 10 + digit;
  }
  return std::nullopt;
}

}  // namespace runner
