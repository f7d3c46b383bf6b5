// One-line rendering of the records. Everything appends into one string; the escape
// decision for non-ASCII comes from a generated range table (unicode_escape_table.hpp).

#include "cli/render.hpp"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <type_traits>

#include "cli/render_value.hpp"
#include "unicode_escape_table.hpp"

namespace vesk {
namespace {

// What one replaced invalid UTF-8 sequence becomes (U+FFFD).
constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

/// One step of UTF-8 decoding: a code point, or an invalid sequence of `length` bytes.
struct Decoded {
  char32_t code = 0;
  // Starts at 1, so a byte that can begin no sequence is still stepped over and the loop in
  // `render_text` moves on.
  std::size_t length = 1;
  bool valid = false;
};

/// Decodes the sequence starting at `text[at]` (a non-ASCII byte). An invalid sequence
/// covers the longest prefix that could have begun a valid one (at least one byte), so
/// each such prefix becomes one replacement character.
Decoded decode_utf8(std::string_view text, std::size_t at) {
  // Plain `char` may be signed; without the cast a lead byte such as 0xC3 could be negative and
  // miss the range tests below.
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t continuations = 0;
  // `low` and `high` bound the next continuation byte. Some lead bytes narrow them for the first
  // one, which rules out bad code points before the bits are combined.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  char32_t code = 0;
  // 0xC0 and 0xC1 could only begin overlong forms, so two-byte leads start at 0xC2. For C3 A9 the
  // lead leaves 3, and the loop makes (3 << 6) | 0x29 = 0xE9.
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuations = 1;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuations = 2;
    code = lead & 0x0Fu;
    low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
    high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuations = 3;
    code = lead & 0x07u;
    low = lead == 0xF0 ? 0x90 : 0x80;   // no overlong forms
    high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
  } else {
    // Stray continuation bytes (0x80 to 0xBF), 0xC0, 0xC1 and 0xF5 upward end here as one invalid
    // byte.
    return {};
  }
  Decoded result;
  for (std::size_t k = 0; k < continuations; ++k) {
    // The text ends inside the sequence. E2 82 at the end gives length 2, so the two bytes
    // together become one replacement character.
    if (at + result.length >= text.size()) {
      return result;
    }
    const auto byte = static_cast<unsigned char>(text[at + result.length]);
    // The offending byte is not counted and is looked at afresh by the caller: E2 82 41 gives
    // length 2, and the 41 is then copied as "A".
    if (byte < low || byte > high) {
      return result;
    }
    code = (code << 6) | (byte & 0x3Fu);
    ++result.length;
    low = 0x80;
    high = 0xBF;
  }
  result.code = code;
  result.valid = true;
  return result;
}

void append_unicode_escape(std::string& out, char32_t code) {
  char digits[8];
  const auto [end, ec] = std::to_chars(std::begin(digits), std::end(digits),
                                       static_cast<std::uint32_t>(code), 16);
  static_cast<void>(ec);  // 8 hex digits always suffice for a 32-bit value
  out += "\\u{";
  out.append(digits, end);
  out += '}';
}

// One body serves both integer widths; the largest 64-bit value, 18446744073709551615, takes 20 of
// the 24 characters.
template <class Unsigned>
void append_decimal(std::string& out, Unsigned number) {
  char digits[24];
  const auto [end, ec] = std::to_chars(std::begin(digits), std::end(digits), number);
  static_cast<void>(ec);  // 20 digits hold any 64-bit value
  out.append(digits, end);
}

/// ASCII bytes that are written as they are.
constexpr bool is_plain_ascii(unsigned char byte) {
  return byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\';
}

void append_ascii_escaped(std::string& out, unsigned char byte) {
  switch (byte) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\0':
      out += "\\0";
      break;
    default:  // the other controls and DEL
      append_unicode_escape(out, byte);
      break;
  }
}

/// Writes `Name { a: x, b: y }` one field at a time.
class Fields {
 public:
  // Keeps a reference to the caller's string, so the object must not outlive it; the writers below
  // use it as a temporary within one expression. `Fields(out, "Setup").add("id", a).add("mode",
  // b).close()` with "x" and "y" gives `Setup { id: "x", mode: "y" }`. Leaving out `close()`
  // leaves the brace open.
  Fields(std::string& out, std::string_view name) : out_(out) {
    out_ += name;
    out_ += " { ";
  }
  template <class T>
  Fields& add(std::string_view name, const T& value) {
    if (!first_) {
      out_ += ", ";
    }
    first_ = false;
    out_ += name;
    out_ += ": ";
    // The field's static type picks the overload. For standard types argument-dependent lookup
    // does not search this namespace, so their overloads have to be declared above this class.
    render_value(out_, value);
    return *this;
  }
  void close() { out_ += " }"; }

 private:
  std::string& out_;
  bool first_ = true;
};

// clang-format off
void write(std::string& out, const live::Start& v) { Fields(out, "Start").add("id", v.id).add("period", v.period).close(); }
void write(std::string& out, const live::Stop& v) { Fields(out, "Stop").add("id", v.id).add("all", v.all).close(); }
// A record without fields is its bare name, with no braces.
void write(std::string& out, const live::List&) { out += "List"; }
void write(std::string& out, const live::Commune& v) { Fields(out, "Commune").add("self_id", v.self_id).close(); }
void write(std::string& out, const live::PulseWait& v) { Fields(out, "PulseWait").add("seconds", v.seconds).close(); }
void write(std::string& out, const live::ListPsyches&) { out += "ListPsyches"; }
void write(std::string& out, const live::ContextSave& v) { Fields(out, "ContextSave").add("self_id", v.self_id).add("summary", v.summary).close(); }
void write(std::string& out, const live::PsycheDownload& v) { Fields(out, "PsycheDownload").add("self_id", v.self_id).close(); }
void write(std::string& out, const live::ClearPsyche& v) { Fields(out, "ClearPsyche").add("self_id", v.self_id).close(); }
void write(std::string& out, const live::Revive& v) { Fields(out, "Revive").add("id", v.id).add("period", v.period).close(); }
void write(std::string& out, const live::BootSpine& v) { Fields(out, "BootSpine").add("id", v.id).close(); }
void write(std::string& out, const live::Signoff& v) { Fields(out, "Signoff").add("id", v.id).add("has_psyche", v.has_psyche).add("message", v.message).close(); }
void write(std::string& out, const live::AmendSignoff& v) { Fields(out, "AmendSignoff").add("self_id", v.self_id).add("message", v.message).close(); }
void write(std::string& out, const live::Fork& v) { Fields(out, "Fork").add("src", v.src).add("new_id", v.new_id).add("period", v.period).close(); }
void write(std::string& out, const live::PickSpec& v) { Fields(out, "PickSpec").add("resolve", v.resolve).close(); }

void write(std::string& out, const cmd::Setup& v) { Fields(out, "Setup").add("id", v.id).add("mode", v.mode).close(); }
// Fields go out in the record's declaration order; a field added to the record does not show up
// until it is added to this chain.
void write(std::string& out, const cmd::Poll& v) {
  Fields(out, "Poll").add("id", v.id).add("mode", v.mode).add("setup", v.setup).add("live", v.live)
      .add("psyche", v.psyche).add("timeout", v.timeout).add("session_id", v.session_id)
      .add("pulse_interval", v.pulse_interval).add("once", v.once).close();
}
void write(std::string& out, const cmd::Send& v) { Fields(out, "Send").add("target", v.target).add("from", v.from).add("reply_to", v.reply_to).add("deferred", v.deferred).close(); }
void write(std::string& out, const cmd::Ring& v) { Fields(out, "Ring").add("target", v.target).add("from", v.from).close(); }
void write(std::string& out, const cmd::List& v) { Fields(out, "List").add("online", v.online).close(); }
void write(std::string& out, const cmd::Whoami&) { out += "Whoami"; }
void write(std::string& out, const cmd::Stop& v) { Fields(out, "Stop").add("id", v.id).add("all", v.all).close(); }
void write(std::string& out, const cmd::CleanupSession& v) { Fields(out, "CleanupSession").add("session_id", v.session_id).close(); }
void write(std::string& out, const cmd::GsdSetup&) { out += "GsdSetup"; }
void write(std::string& out, const cmd::Reboot& v) { Fields(out, "Reboot").add("id", v.id).close(); }
void write(std::string& out, const cmd::Signoff& v) { Fields(out, "Signoff").add("id", v.id).add("has_psyche", v.has_psyche).close(); }
void write(std::string& out, const cmd::Stash& v) { Fields(out, "Stash").add("id", v.id).add("has_psyche", v.has_psyche).close(); }
void write(std::string& out, const cmd::Reply& v) { Fields(out, "Reply").add("sender", v.sender).add("my_id", v.my_id).close(); }
void write(std::string& out, const cmd::SessionResume&) { out += "SessionResume"; }
void write(std::string& out, const cmd::PluginSessionStart&) { out += "PluginSessionStart"; }
// `command` is a variant, so this leads through `render_value` back into the `write` of the inner
// record: "live list" gives `Live { command: List }`.
void write(std::string& out, const cmd::Live& v) { Fields(out, "Live").add("command", v.command).close(); }
void write(std::string& out, const cmd::NewAlarm& v) { Fields(out, "NewAlarm").add("self_id", v.self_id).add("time_spec", v.time_spec).add("message_file", v.message_file).add("message", v.message).close(); }
void write(std::string& out, const cmd::HookSubagentStart&) { out += "HookSubagentStart"; }
void write(std::string& out, const cmd::HookSubagentStop&) { out += "HookSubagentStop"; }
void write(std::string& out, const cmd::ListWorking& v) { Fields(out, "ListWorking").add("self_id", v.self_id).close(); }
void write(std::string& out, const cmd::PsycheWrapper& v) { Fields(out, "PsycheWrapper").add("self_id", v.self_id).add("period", v.period).add("gen", v.gen).add("session_name", v.session_name).close(); }
void write(std::string& out, const cmd::SpineWrapper& v) { Fields(out, "SpineWrapper").add("spine_id", v.spine_id).add("touch_id", v.touch_id).close(); }
void write(std::string& out, const cmd::TouchWrapper& v) { Fields(out, "TouchWrapper").add("spine_id", v.spine_id).add("touch_id", v.touch_id).close(); }
void write(std::string& out, const cmd::HookCheck&) { out += "HookCheck"; }
void write(std::string& out, const cmd::HookIdle&) { out += "HookIdle"; }
void write(std::string& out, const cmd::HookPrompt&) { out += "HookPrompt"; }
void write(std::string& out, const cmd::Doctor& v) { Fields(out, "Doctor").add("fix", v.fix).close(); }
void write(std::string& out, const cmd::EchoCommune& v) { Fields(out, "EchoCommune").add("session_uuid", v.session_uuid).add("self_id", v.self_id).add("psyche_id", v.psyche_id).close(); }
// clang-format on

// Enough for every record the cases produce; longer texts grow the string once or twice.
constexpr std::size_t typical_rendering_size = 160;

}  // namespace

// Binary search that relies on the ranges being sorted by `first` and not overlapping.
// `upper_bound` finds the first range starting after `c`, so the one before it is the sole
// candidate. With made-up ranges 10-20 and 30-40, 25 finds the second, steps back to the first and
// fails on 25 <= 20, while 30 finds the end, steps back to the second and matches.
bool is_escaped_code_point(char32_t c) noexcept {
  const auto* const begin = std::begin(unicode::escaped_ranges);
  const auto* const end = std::end(unicode::escaped_ranges);
  const auto* after = std::upper_bound(
      begin, end, c, [](char32_t code, const unicode::EscapedRange& r) { return code < r.first; });
  // A `c` below the first range leaves nothing to step back to, so the test against `begin` has to
  // come first.
  return after != begin && c <= std::prev(after)->last;
}

// Appends `text` in double quotes and keeps what `out` already holds. Invalid UTF-8 is accepted
// and replaced, so different inputs can give the same text.
void render_text(std::string& out, std::string_view text) {
  out += '"';
  std::size_t at = 0;
  while (at < text.size()) {
    // Copy the longest run that needs no attention in one go.
    std::size_t run = at;
    while (run < text.size() && is_plain_ascii(static_cast<unsigned char>(text[run]))) {
      ++run;
    }
    out.append(text, at, run - at);
    at = run;
    // Has to precede the read of `text[at]`, which would lie past the end once the text finishes
    // with a plain run.
    if (at == text.size()) {
      break;
    }
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      append_ascii_escaped(out, byte);
      ++at;
      continue;
    }
    const Decoded decoded = decode_utf8(text, at);
    if (!decoded.valid) {
      out += replacement_character;
    } else if (is_escaped_code_point(decoded.code)) {
      append_unicode_escape(out, decoded.code);
    } else {
      out.append(text, at, decoded.length);
    }
    // Advances by the bytes read, not by those written, and by at least 1, so the loop ends.
    at += decoded.length;
  }
  out += '"';
}

void render_value(std::string& out, const std::string& text) { render_text(out, text); }

// A string literal would prefer this overload to the `std::string` one, because pointer to bool is
// a standard conversion; literal text belongs in `render_text`.
void render_value(std::string& out, bool flag) { out += flag ? "true" : "false"; }

void render_value(std::string& out, std::uint64_t number) { append_decimal(out, number); }

// Without this overload a 32-bit number such as `gen` would be ambiguous between `bool` and the
// 64-bit version.
void render_value(std::string& out, std::uint32_t number) { append_decimal(out, number); }

void render_value(std::string& out, const std::filesystem::path& path) {
  if constexpr (std::is_same_v<std::filesystem::path::value_type, char>) {
    // Native bytes are passed on unchecked, so a file name that is not valid UTF-8 shows
    // replacement characters.
    render_text(out, path.native());
  } else {
    const std::u8string bytes = path.u8string();
    render_text(out, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
}

// Elements are quoted one by one, so a comma inside a string stays distinct from a separator; an
// empty list gives `[]`.
void render_value(std::string& out, const std::vector<std::string>& list) {
  out += '[';
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i != 0) {
      out += ", ";
    }
    render_text(out, list[i]);
  }
  out += ']';
}

// The generic lambda resolves `write` by the type of the active alternative, so a new variant
// without a `write` does not compile.
void render_value(std::string& out, const LiveCommands& command) {
  std::visit([&out](const auto& variant) { write(out, variant); }, command.value);
}

std::string render(const Commands& command) {
  std::string out;
  out.reserve(typical_rendering_size);
  std::visit([&out](const auto& variant) { write(out, variant); }, command.value);
  return out;
}

// Goes through `render_value`, so the text is the same as what follows `command: ` in a rendered
// `cmd::Live`.
std::string render(const LiveCommands& command) {
  std::string out;
  out.reserve(typical_rendering_size);
  render_value(out, command);
  return out;
}

}  // namespace vesk
