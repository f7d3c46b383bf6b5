#pragma once
// Field values in their one-line rendered form; failure messages show single values too.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/records.hpp"

namespace vesk {

/// Appends text quoted and escaped, e.g. `"a\"b"`.
void render_value(std::string& out, const std::string& text);
/// Appends `true` or `false`.
void render_value(std::string& out, bool flag);
/// Appends the number in decimal digits.
void render_value(std::string& out, std::uint64_t number);
/// Appends the number in decimal digits.
void render_value(std::string& out, std::uint32_t number);
/// Appends the path's native bytes like text; invalid UTF-8 shows as U+FFFD.
void render_value(std::string& out, const std::filesystem::path& path);
/// Appends `[a, b]`, or `[]` when empty.
void render_value(std::string& out, const std::vector<std::string>& list);
/// Appends a live subcommand in place, e.g. `Stop { id: None, all: true }`.
void render_value(std::string& out, const LiveCommands& command);
/// Would silently pick the bool overload; pass a std::string instead.
void render_value(std::string& out, const char* text) = delete;

/// Appends `None`, or `Some(` value `)`.
template <class T>
void render_value(std::string& out, const std::optional<T>& value) {
  if (!value) {
    out += "None";
    return;
  }
  out += "Some(";
  render_value(out, *value);
  out += ')';
}

/// Whether rendering writes the code point as `\u{...}` (non-printable or combining).
bool is_escaped_code_point(char32_t c) noexcept;

}  // namespace vesk
