// The out-of-line parts of the checks: the value texts and the failure messages.
#include "runner/checks.hpp"

#include <charconv>
#include <cstdio>
#include <sstream>

namespace runner::detail {

// Turns checked values into text and builds the messages that failed checks pass to fail().
// ValueText hides its string stream behind a pointer, so the stream type is needed only here; text
// is written through stream() and fetched with take().
struct ValueText::Impl {
  std::ostringstream stream;
};

ValueText::ValueText() : impl_(new Impl) {}

ValueText::~ValueText() { delete impl_; }

std::ostream& ValueText::stream() { return impl_->stream; }

// Reading the stream as an rvalue lets its text be moved out instead of copied, so take it once,
// at the end.
std::string ValueText::take() { return std::move(impl_->stream).str(); }

namespace {

template <class Float>
std::string shortest_text(Float value) {
  char text[64];
  // to_chars without a precision gives the fewest digits that read back to the same value, and
  // adds no terminating null. Keeping the type matters: 0.1f gives "0.1", but widened to double it
  // would give 0.10000000149011612.
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

void append_escaped(std::string& out, char c, char quote) {
  switch (c) {
    case '\n': out += "\\n"; return;
    case '\t': out += "\\t"; return;
    case '\r': out += "\\r"; return;
    case '\\': out += "\\\\"; return;
    default: break;
  }
  // Only the surrounding quote is escaped, so '"' stays plain as a character. The unsigned cast
  // below keeps bytes from 0x80 up from comparing as negative and being taken for control
  // characters.
  if (c == quote) {
    out += '\\';
    out += c;
  } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
    // Room for a backslash, x, two digits and the null: byte 0x1b becomes \x1b.
    char escape[5];
    std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(c));
    out += escape;
  } else {
    out += c;  // bytes of UTF-8 sequences stay as they are
  }
}

}  // namespace

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) append_escaped(out, c, '"');
  out += '"';
  return out;
}

std::string quoted(char c) {
  std::string out = "'";
  append_escaped(out, c, '\'');
  out += '\'';
  return out;
}

std::string shortest(float value) { return shortest_text(value); }

std::string shortest(double value) { return shortest_text(value); }

std::string shortest(long double value) { return shortest_text(value); }

void fail_check(std::string_view message, SourceLocation where) {
  std::string text = "assertion failed";
  if (!message.empty()) {
    text += ": ";
    text += message;
  }
  fail(std::move(text), where);
}

void fail_equality(const std::string& left, const std::string& right, SourceLocation where) {
  // The extra space before "left" lines up the two colons, so differing values stand under each
  // other.
  fail("assertion `left == right` failed\n  left: " + left + "\n right: " + right, where);
}

}  // namespace runner::detail
