#pragma once
// Byte-level helpers of the engine: UTF-8 checks, number forms, display quoting, distances.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace args::text {

/// True when `bytes` is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_utf8(std::string_view bytes) noexcept;

/// Reads an unsigned decimal: optional "+", then one or more digits, at most `max`.
std::optional<std::uint64_t> parse_unsigned(std::string_view word, std::uint64_t max) noexcept;

/// Appends `word` printable on one line: bad UTF-8 becomes U+FFFD, controls become escapes.
void append_display(std::string& out, std::string_view word);

/// `word` as `append_display` writes it, between single quotes.
std::string quoted(std::string_view word);

/// Levenshtein distance over bytes; suggestions only, so bytes are precise enough. Once
/// the distance is sure to exceed `limit` it stops and returns some value above `limit`.
std::size_t edit_distance(std::string_view a, std::string_view b,
                          std::size_t limit = static_cast<std::size_t>(-1) - 1);

/// The candidate closest to `typed` within a small edit distance (the first of equals),
/// or empty when none is close enough to be offered as a suggestion.
std::string_view closest(std::string_view typed, std::span<const std::string_view> candidates);

}  // namespace args::text
