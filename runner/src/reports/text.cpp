// Lossy UTF-8 decoding and the JSON and XML escaping the machine-readable reports need.
#include "reports/text.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace runner {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";
constexpr char hex_digits[] = "0123456789abcdef";

/// Length of the valid UTF-8 sequence at `pos`, or 0 with `bad` set to the length of the
/// maximal invalid prefix that one replacement character stands for.
std::size_t valid_sequence(std::string_view s, std::size_t pos, std::size_t& bad) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = at(pos);
  bad = 1;
  if (lead < 0x80) return 1;
  std::size_t need = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (pos + k >= s.size()) return 0;
    const unsigned char c = at(pos + k);
    const bool ok = k == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
    if (!ok) return 0;
    bad = k + 1;
  }
  return need + 1;
}

/// Calls `on_char(bytes, code_point)` per decoded character; invalid input yields U+FFFD.
template <typename F>
void for_each_char(std::string_view bytes, F&& on_char) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t bad = 1;
    const std::size_t len = valid_sequence(bytes, pos, bad);
    if (len == 0) {
      on_char(replacement, char32_t{0xFFFD});
      pos += bad;
      continue;
    }
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[pos + i]); };
    char32_t cp = 0;
    switch (len) {
      case 1: cp = b(0); break;
      case 2: cp = (char32_t{b(0)} & 0x1F) << 6 | (b(1) & 0x3F); break;
      case 3: cp = (char32_t{b(0)} & 0x0F) << 12 | (char32_t{b(1)} & 0x3F) << 6 | (b(2) & 0x3F); break;
      default:
        cp = (char32_t{b(0)} & 0x07) << 18 | (char32_t{b(1)} & 0x3F) << 12 |
             (char32_t{b(2)} & 0x3F) << 6 | (b(3) & 0x3F);
    }
    on_char(bytes.substr(pos, len), cp);
    pos += len;
  }
}

void append_hex4(std::string& out, std::uint32_t value) {
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(hex_digits[(value >> shift) & 0xF]);
}

/// Shared by character data and attributes; `in_attribute` also protects whitespace
/// that attribute normalisation would otherwise turn into spaces.
void append_xml(std::string& out, std::string_view bytes, bool in_attribute) {
  for_each_char(bytes, [&](std::string_view text, char32_t cp) {
    switch (cp) {
      case '&': out += "&amp;"; return;
      case '<': out += "&lt;"; return;
      case '>': out += "&gt;"; return;  // also keeps "]]>" out of character data
      case '"': out += "&quot;"; return;
      case '\'': out += "&apos;"; return;
      case '\r': out += "&#13;"; return;  // a raw CR would be read back as LF
      case '\t':
      case '\n':
        if (in_attribute) {
          out += cp == '\t' ? "&#9;" : "&#10;";
        } else {
          out.push_back(static_cast<char>(cp));
        }
        return;
      default: break;
    }
    // XML 1.0 cannot carry other C0 controls or U+FFFE/U+FFFF even as references:
    // show them as visible escapes instead.
    if (cp < 0x20 || cp == 0xFFFE || cp == 0xFFFF) {
      out += "\\u";
      append_hex4(out, static_cast<std::uint32_t>(cp));
      return;
    }
    out += text;
  });
}

}  // namespace

void append_utf8_lossy(std::string& out, std::string_view bytes) {
  out.reserve(out.size() + bytes.size());
  for_each_char(bytes, [&](std::string_view text, char32_t) { out += text; });
}

void append_json_string(std::string& out, std::string_view bytes) {
  out.reserve(out.size() + bytes.size() + 2);
  out.push_back('"');
  for_each_char(bytes, [&](std::string_view text, char32_t cp) {
    switch (cp) {
      case '"': out += "\\\""; return;
      case '\\': out += "\\\\"; return;
      case '\n': out += "\\n"; return;
      case '\r': out += "\\r"; return;
      case '\t': out += "\\t"; return;
      case '\b': out += "\\b"; return;
      case '\f': out += "\\f"; return;
      default: break;
    }
    if (cp < 0x20 || cp == 0x7F) {
      out += "\\u";
      append_hex4(out, static_cast<std::uint32_t>(cp));
      return;
    }
    out += text;
  });
  out.push_back('"');
}

void append_xml_escaped(std::string& out, std::string_view bytes) { append_xml(out, bytes, false); }

void append_xml_attribute(std::string& out, std::string_view bytes) { append_xml(out, bytes, true); }

void append_seconds(std::string& out, std::chrono::nanoseconds time) {
  // A clock that stepped back must not yield a negative (or overflowing) figure.
  const std::int64_t ns = std::max<std::int64_t>(time.count(), 0);
  out += std::to_string(ns / 1'000'000'000);
  std::string fraction = std::to_string(ns % 1'000'000'000);
  fraction.insert(0, 9 - fraction.size(), '0');
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) {
    out.push_back('.');
    out += fraction;
  }
}

}  // namespace runner
