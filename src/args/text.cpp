#include "args/text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <vector>

namespace args::text {
namespace {

/// Length of the well-formed UTF-8 sequence at the start of `bytes`, or 0 when it is not one.
std::size_t utf8_sequence(std::string_view bytes) noexcept {
  const auto b0 = static_cast<unsigned char>(bytes[0]);
  if (b0 < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) low = 0xA0;   // overlong
    if (b0 == 0xED) high = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) low = 0x90;   // overlong
    if (b0 == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  const auto b1 = static_cast<unsigned char>(bytes[1]);
  if (b1 < low || b1 > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80 || b > 0xBF) return 0;
  }
  return length;
}

/// Byte counts of a word, each at most 255.
using ByteCounts = std::array<std::uint8_t, 256>;

/// The bytes `candidate` has in common with the word counted in `counts`, as multisets;
/// `taken` is all zero on entry and left so.
std::size_t shared_bytes(std::string_view candidate, const ByteCounts& counts, ByteCounts& taken) {
  std::size_t shared = 0;
  for (const char c : candidate) {
    const auto byte = static_cast<unsigned char>(c);
    if (taken[byte] < counts[byte]) {
      ++taken[byte];
      ++shared;
    }
  }
  for (const char c : candidate) taken[static_cast<unsigned char>(c)] = 0;
  return shared;
}

}  // namespace

bool is_utf8(std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    // Plain ASCII is the common case; skip it without the sequence logic.
    if (static_cast<unsigned char>(bytes[0]) < 0x80) {
      bytes.remove_prefix(1);
      continue;
    }
    const std::size_t length = utf8_sequence(bytes);
    if (length == 0) return false;
    bytes.remove_prefix(length);
  }
  return true;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view word, std::uint64_t max) noexcept {
  if (!word.empty() && word[0] == '+') word.remove_prefix(1);
  if (word.empty()) return std::nullopt;
  if (!std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc{} || end != word.data() + word.size() || value > max) return std::nullopt;
  return value;
}

void append_display(std::string& out, std::string_view word) {
  static constexpr char hex[] = "0123456789abcdef";
  while (!word.empty()) {
    const auto byte = static_cast<unsigned char>(word[0]);
    if (byte >= 0x80) {
      const std::size_t length = utf8_sequence(word);
      if (length == 0) {
        out += "\xEF\xBF\xBD";  // U+FFFD for a byte that is not text
        word.remove_prefix(1);
      } else {
        out.append(word.substr(0, length));
        word.remove_prefix(length);
      }
      continue;
    }
    if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      out += hex[byte >> 4];
      out += hex[byte & 0xF];
    } else {
      out += static_cast<char>(byte);
    }
    word.remove_prefix(1);
  }
}

std::string quoted(std::string_view word) {
  std::string out = "'";
  append_display(out, word);
  out += '\'';
  return out;
}

std::size_t edit_distance(std::string_view a, std::string_view b, std::size_t limit) {
  // One row of the table suffices; names are short, so it usually lives on the stack. It
  // is filled below before any read, so it is not cleared first.
  std::array<std::size_t, 64> small;
  std::vector<std::size_t> large;
  std::size_t* row = small.data();
  if (b.size() >= small.size()) {
    large.resize(b.size() + 1);
    row = large.data();
  }
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    std::size_t lowest = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      const std::size_t substitute = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
      row[j] = std::min({above + 1, row[j - 1] + 1, substitute});
      lowest = std::min(lowest, row[j]);
      diagonal = above;
    }
    // A row's smallest entry never decreases further down, so the end is out of reach.
    if (lowest > limit) return lowest;
  }
  return row[b.size()];
}

std::string_view closest(std::string_view typed, std::span<const std::string_view> candidates) {
  std::string_view best;
  std::size_t best_distance = 0;
  // How often each byte occurs in `typed`, for the bound below; `taken` counts the bytes of
  // one candidate matched against it and is cleared again after each. Counts fit a byte for
  // any word short enough to be a typo of a name; longer ones go without the bound.
  const bool bounded = typed.size() <= 0xFF;
  ByteCounts in_typed{};
  ByteCounts taken{};
  if (bounded) {
    for (const char c : typed) ++in_typed[static_cast<unsigned char>(c)];
  }
  for (std::string_view candidate : candidates) {
    // Two edits cover most typos; long names tolerate a third of their length.
    const std::size_t limit = std::max<std::size_t>(2, candidate.size() / 3);
    // The distance is at least the difference in length; skip the table when that is
    // already too far.
    const std::size_t gap = typed.size() > candidate.size() ? typed.size() - candidate.size()
                                                            : candidate.size() - typed.size();
    if (gap > limit) continue;
    // An alignment keeps at most the bytes the two share (as multisets) and edits every
    // other position of the longer one: a cheap bound that rules out most names.
    if (bounded && std::max(typed.size(), candidate.size()) -
                           shared_bytes(candidate, in_typed, taken) >
                       limit) {
      continue;
    }
    const std::size_t distance = edit_distance(typed, candidate, limit);
    if (distance > limit || distance >= candidate.size()) continue;
    if (best.empty() || distance < best_distance) {
      best = candidate;
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace args::text
