// The word scan: which option each word names and which value it gives.
#include "options/option_words.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace runner {
namespace {

std::string quoted(std::string_view what, std::string_view name) {
  std::string s(what);
  s += " '";
  s += name;
  s += "'";
  return s;
}

/// The name the duplicate check reports: the long one where there is one.
std::string canonical_name(const OptionSpec& spec) {
  return spec.long_name.empty() ? std::string(1, spec.short_name) : std::string(spec.long_name);
}

/// Length of the (possibly invalid) UTF-8 character that starts with `lead`.
std::size_t char_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

/// The names one option word gives, with the options they stand for, and its attached value.
struct Given {
  std::vector<std::pair<std::string, OptionId>> names;
  std::optional<std::string> attached;
};

/// "--name" or "--name=value".
std::optional<std::string> read_long(std::string_view word, Given& given) {
  std::string_view tail = word.substr(2);
  if (const auto eq = tail.find('='); eq != std::string_view::npos) {
    given.attached = std::string(tail.substr(eq + 1));
    tail = tail.substr(0, eq);
  }
  const auto id = find_long(tail);
  if (!id) return quoted("Unrecognized option:", tail);
  given.names.emplace_back(std::string(tail), *id);
  return std::nullopt;
}

/// A cluster of short names; one that takes a value takes the rest of the word.
std::optional<std::string> read_short(std::string_view word, Given& given) {
  std::size_t j = 1;
  while (j < word.size()) {
    const std::size_t len =
        std::min(char_length(static_cast<unsigned char>(word[j])), word.size() - j);
    const std::string_view name = word.substr(j, len);
    const auto id = find_short(name);
    if (!id) return quoted("Unrecognized option:", name);
    given.names.emplace_back(std::string(name), *id);
    j += len;
    if (!option_spec(*id).placeholder.empty() && j < word.size()) {
      given.attached = std::string(word.substr(j));
      break;
    }
  }
  return std::nullopt;
}

/// Records the values of one option word's names; a value-taking name without an attached
/// value takes the next word, moving `i` on.
std::optional<std::string> take_values(const Given& given,
                                       std::span<const std::string_view> words, std::size_t& i,
                                       Matches& m) {
  for (std::size_t k = 0; k < given.names.size(); ++k) {
    const auto& [name, id] = given.names[k];
    auto& values = m.values[static_cast<std::size_t>(id)];
    const bool last = k + 1 == given.names.size();
    if (option_spec(id).placeholder.empty()) {
      if (last && given.attached) return "Option '" + name + "' does not take an argument";
      values.emplace_back();
    } else if (last && given.attached) {
      values.push_back(*given.attached);
    } else if (i + 1 == words.size()) {
      return "Argument to option '" + name + "' missing";
    } else {
      values.emplace_back(words[++i]);
    }
  }
  return std::nullopt;
}

/// The first option, in table order, given more often than it may be.
std::optional<std::string> given_twice(const Matches& m) {
  for (const OptionSpec& spec : option_table) {
    if (m.of(spec.id).size() > 1 && !spec.multi) {
      return "Option '" + canonical_name(spec) + "' given more than once";
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> scan_words(std::span<const std::string_view> words, Matches& m) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    if (word.size() < 2 || word[0] != '-') {
      m.free.emplace_back(word);
      continue;
    }
    if (word == "--") {
      for (++i; i < words.size(); ++i) m.free.emplace_back(words[i]);
      break;
    }
    Given given;
    if (auto problem = word[1] == '-' ? read_long(word, given) : read_short(word, given)) {
      return problem;
    }
    if (auto problem = take_values(given, words, i, m)) return problem;
  }
  return given_twice(m);
}

}  // namespace runner
