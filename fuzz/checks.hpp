#pragma once
// Strict checkers and reference decoders by which the fuzz targets judge the code under
// test. They are written apart from the writers they check, so that a shared mistake
// does not hide itself.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fuzz {

/// A broken property; the fuzzer reports it as a crash, the replay test as a failure.
struct Violation : std::logic_error {
  using std::logic_error::logic_error;
};

/// Throws a Violation with `what`.
[[noreturn]] void violated(const std::string& what);
/// Throws a Violation with `what` unless `ok` (a literal, so that passing checks cost nothing).
void require(bool ok, const char* what);

/// Cuts the input at NUL bytes, as a command line arrives; always at least one word.
std::vector<std::string> split_words(std::span<const std::uint8_t> data);

/// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

/// `bytes` as UTF-8 with each maximal ill-formed subpart replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

/// Appends code point `cp` (a Unicode scalar value) in UTF-8.
void append_utf8(std::string& out, char32_t cp);

/// Code points of well-formed UTF-8 `text`.
std::u32string code_points(std::string_view text);

/// A parsed JSON value; numbers keep their text.
struct Json {
  enum class Kind { null, boolean, number, string, array, object };
  Kind kind = Kind::null;
  /// The decoded string, the number's text, or "true"/"false".
  std::string text;
  std::vector<Json> items;
  /// Object members: keys[i] names values[i] (a pair would need Json complete here).
  std::vector<std::string> keys;
  std::vector<Json> values;

  /// The member named `key`, or nullptr.
  const Json* member(std::string_view key) const;
};

/// Parses one JSON text (RFC 8259, with unique keys and paired surrogates); throws on any fault.
Json parse_json(std::string_view text);

/// A parsed XML element with decoded attribute values and character data.
struct XmlElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  /// The element's own character data, concatenated.
  std::string text;
  std::vector<XmlElement> children;

  /// The value of attribute `name`, or nullptr.
  const std::string* attribute(std::string_view name) const;
};

/// Parses a whole XML 1.0 document strictly and returns its root element; throws on any
/// fault. Comments, processing instructions, CDATA and a DTD are refused too: the
/// writers never produce them.
XmlElement parse_xml(std::string_view document);

}  // namespace fuzz
