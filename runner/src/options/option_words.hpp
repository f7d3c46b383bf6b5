#pragma once
// The first pass over the command line: words to options and their values, by the table.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "options/option_table.hpp"

namespace runner {

/// The values given to each option of the table, in command-line order (a flag's are
/// empty strings), and the words that are no option's.
struct Matches {
  std::array<std::vector<std::string>, option_count> values;
  std::vector<std::string> free;

  /// Every value given to `id`.
  const std::vector<std::string>& of(OptionId id) const {
    return values[static_cast<std::size_t>(id)];
  }
  /// Whether `id` was given at all.
  bool has(OptionId id) const { return !of(id).empty(); }
  /// The first value given to `id`, or null when it was not given.
  const std::string* first(OptionId id) const { return has(id) ? &of(id).front() : nullptr; }
};

/// Sorts `words` (the arguments after the program name) into `m`; returns the first
/// problem: an unknown name, a value missing or not wanted, then an option given twice.
std::optional<std::string> scan_words(std::span<const std::string_view> words, Matches& m);

}  // namespace runner
