// Rendering of records and text. The exhaustive tests compare against a reference built
// on ICU at run time, which shares nothing with the generated table and the decoder.

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cli/render.hpp"
#include "cli/render_value.hpp"

namespace {

using namespace vesk;

// One record and the exact line it must render to. The expected text is a view, so it has to point
// at storage that outlives the case, as the string literals here do.
struct CommandCase {
  Commands command;
  std::string_view expected;
};

// Compares whole lines, so field order, spacing and punctuation are all pinned. A record without
// fields is its bare name, an optional is Some(...) or None, a list keeps its brackets when empty,
// and a nested command is rendered in place inside its Live record.
TEST(RenderCommand, FollowsDeclarationOrderAndValueForms) {
  const CommandCase cases[] = {
      {{cmd::Whoami{}}, "Whoami"},
      {{cmd::GsdSetup{}}, "GsdSetup"},
      {{cmd::HookCheck{}}, "HookCheck"},
      {{cmd::Setup{"testid", "listen"}}, R"(Setup { id: "testid", mode: "listen" })"},
      {{cmd::Send{"target", "from", std::nullopt, false}},
       R"(Send { target: "target", from: Some("from"), reply_to: None, deferred: false })"},
      {{cmd::Poll{"myid", "listen", true, false, true, 0, std::nullopt, 30, true}},
       R"(Poll { id: "myid", mode: "listen", setup: true, live: false, psyche: true, timeout: 0, )"
       R"(session_id: None, pulse_interval: Some(30), once: true })"},
      {{cmd::NewAlarm{"me", "in 5m", std::nullopt, {}}},
       R"(NewAlarm { self_id: "me", time_spec: "in 5m", message_file: None, message: [] })"},
      {{cmd::NewAlarm{"me", "9:00", std::filesystem::path("/tmp/body"), {"wake", "up"}}},
       R"(NewAlarm { self_id: "me", time_spec: "9:00", message_file: Some("/tmp/body"), )"
       R"(message: ["wake", "up"] })"},
      {{cmd::PsycheWrapper{"p", std::numeric_limits<std::uint64_t>::max(),
                           std::numeric_limits<std::uint32_t>::max(), "s"}},
       R"(PsycheWrapper { self_id: "p", period: 18446744073709551615, gen: 4294967295, )"
       R"(session_name: "s" })"},
      {{cmd::Live{{live::Stop{std::nullopt, true}}}}, "Live { command: Stop { id: None, all: true } }"},
      {{cmd::Live{{live::PulseWait{30}}}}, "Live { command: PulseWait { seconds: 30 } }"},
      {{cmd::Live{{live::List{}}}}, "Live { command: List }"},
      {{cmd::Live{{live::Signoff{"a", "yes", std::nullopt}}}},
       R"(Live { command: Signoff { id: "a", has_psyche: Some("yes"), message: None } })"},
      {{cmd::Live{{live::Fork{"old", "new", 7}}}},
       R"(Live { command: Fork { src: "old", new_id: "new", period: Some(7) } })"},
      {{cmd::Reply{"say \"hi\"\n", std::nullopt}},
       R"(Reply { sender: "say \"hi\"\n", my_id: None })"},
      // Each field from its own value: fields of one type differ, each switch alone is on.
      {{cmd::Poll{"i", "m", true, false, false, 1, "s", 2, false}},
       R"(Poll { id: "i", mode: "m", setup: true, live: false, psyche: false, timeout: 1, )"
       R"(session_id: Some("s"), pulse_interval: Some(2), once: false })"},
      {{cmd::Poll{"i", "m", false, true, false, 1, "s", 2, false}},
       R"(Poll { id: "i", mode: "m", setup: false, live: true, psyche: false, timeout: 1, )"
       R"(session_id: Some("s"), pulse_interval: Some(2), once: false })"},
      {{cmd::Poll{"i", "m", false, false, true, 1, "s", 2, false}},
       R"(Poll { id: "i", mode: "m", setup: false, live: false, psyche: true, timeout: 1, )"
       R"(session_id: Some("s"), pulse_interval: Some(2), once: false })"},
      {{cmd::Poll{"i", "m", false, false, false, 1, "s", 2, true}},
       R"(Poll { id: "i", mode: "m", setup: false, live: false, psyche: false, timeout: 1, )"
       R"(session_id: Some("s"), pulse_interval: Some(2), once: true })"},
      {{cmd::Send{"t", std::nullopt, "r", true}},
       R"(Send { target: "t", from: None, reply_to: Some("r"), deferred: true })"},
      {{cmd::Ring{"t", "f"}}, R"(Ring { target: "t", from: Some("f") })"},
      {{cmd::Stop{"x", true}}, R"(Stop { id: Some("x"), all: true })"},
      {{cmd::Signoff{"x", "p"}}, R"(Signoff { id: "x", has_psyche: Some("p") })"},
      {{cmd::Stash{"x", "p"}}, R"(Stash { id: "x", has_psyche: Some("p") })"},
      {{cmd::Reply{"s", "m"}}, R"(Reply { sender: "s", my_id: Some("m") })"},
      {{cmd::SpineWrapper{"s", "t"}}, R"(SpineWrapper { spine_id: "s", touch_id: "t" })"},
      {{cmd::TouchWrapper{"s", "t"}}, R"(TouchWrapper { spine_id: "s", touch_id: "t" })"},
      {{cmd::EchoCommune{"u", "s", "p"}},
       R"(EchoCommune { session_uuid: "u", self_id: "s", psyche_id: "p" })"},
      {{cmd::Live{{live::Signoff{"a", std::nullopt, "m"}}}},
       R"(Live { command: Signoff { id: "a", has_psyche: None, message: Some("m") } })"},
      {{cmd::Live{{live::Start{"a", 3}}}},
       R"(Live { command: Start { id: "a", period: Some(3) } })"},
      {{cmd::Live{{live::Revive{"a", 3}}}},
       R"(Live { command: Revive { id: "a", period: Some(3) } })"},
      {{cmd::Live{{live::AmendSignoff{"a", {"b"}}}}},
       R"(Live { command: AmendSignoff { self_id: "a", message: ["b"] } })"},
  };
  for (const CommandCase& c : cases) {
    EXPECT_EQ(render(c.command), c.expected);
  }
}

// A LiveCommands value rendered directly has no "Live { command: ... }" around it; that wrapper
// belongs to the outer record.
TEST(RenderCommand, LiveCommandsRenderAlone) {
  EXPECT_EQ(render(LiveCommands{live::ContextSave{"me", {"a b", "c"}}}),
            R"(ContextSave { self_id: "me", summary: ["a b", "c"] })");
  EXPECT_EQ(render(LiveCommands{live::ListPsyches{}}), "ListPsyches");
}

/// The name each alternative of `Records` renders with, default-constructed, in order.
template <class Records, std::size_t... index>
std::string rendered_names(std::index_sequence<index...>) {
  std::string names;
  // The pack expands into a braced list with one rendered string per index, and braced lists are
  // evaluated left to right, so the names come out in the order of the variant's alternatives.
  for (const std::string& shown : {render(Records{typename Records::Variant(
           std::in_place_index<index>)})...}) {
    // Keeps the text before the first space: "Poll { id: ..." gives "Poll". A record without
    // fields has no space, so find returns npos and substr keeps the whole string. Each name is
    // followed by one space, the last one too, which is why the expected lists end in a space.
    names += shown.substr(0, shown.find(' ')) + ' ';
  }
  return names;
}

// Every record renders with its own name: the 28 top-level ones and the 15 of "live".
TEST(RenderCommand, EveryRecordHasItsName) {
  // The 28 here and the 15 below are written by hand. When a record is added, raise the number and
  // put its name at the matching position, since only the indices in the sequence are visited.
  EXPECT_EQ(rendered_names<Commands>(std::make_index_sequence<28>{}),
            "Setup Poll Send Ring List Whoami Stop CleanupSession GsdSetup Reboot Signoff Stash "
            "Reply SessionResume PluginSessionStart Live NewAlarm HookSubagentStart "
            "HookSubagentStop ListWorking PsycheWrapper SpineWrapper TouchWrapper HookCheck "
            "HookIdle HookPrompt Doctor EchoCommune ");
  EXPECT_EQ(rendered_names<LiveCommands>(std::make_index_sequence<15>{}),
            "Start Stop List Commune PulseWait ListPsyches ContextSave PsycheDownload ClearPsyche "
            "Revive BootSpine Signoff AmendSignoff Fork PickSpec ");
}

// render_text appends to the string it is given and writes the surrounding quotes itself, so
// starting from an empty string yields exactly the quoted form.
std::string rendered_text(std::string_view text) {
  std::string out;
  render_text(out, text);
  return out;
}

// Both sides are views so that an input can hold a NUL or stop in the middle of a UTF-8 sequence.
// An input with an embedded NUL needs the sv suffix, because a view made from a plain literal ends
// at the first NUL.
struct TextCase {
  std::string_view input;
  std::string_view expected;
};

TEST(RenderText, EscapesWhatWouldBreakTheLine) {
  using namespace std::string_view_literals;
  const TextCase cases[] = {
      {"plain", R"("plain")"},
      {"", R"("")"},
      {"a\"b", R"("a\"b")"},
      {"a\\b", R"("a\\b")"},
      {"1\n2\t3\r4", R"("1\n2\t3\r4")"},
      {"a\0b"sv, R"("a\0b")"},
      {"\x01\x1b\x7f", R"("\u{1}\u{1b}\u{7f}")"},
      {"it's", R"("it's")"},
      {"\u0085", R"("\u{85}")"},          // Cc outside ASCII
      {"zero\u200Bwidth", R"("zero\u{200b}width")"},  // Cf
      {"e\u0301", R"("e\u{301}")"},       // combining acute accent
      {"no\u00A0break", R"("no\u{a0}break")"},        // Zs other than the space
      {"\u2028\u2029", R"("\u{2028}\u{2029}")"},      // Zl, Zp
      {"\uE000", R"("\u{e000}")"},        // Co
      {"\u0378", R"("\u{378}")"},         // Cn
      {"\U0010FFFF", R"("\u{10ffff}")"},
      {"caf\u00E9 \u65E5\u672C \U0001F600 \uFFFD", "\"caf\u00E9 \u65E5\u672C \U0001F600 \uFFFD\""},
  };
  for (const TextCase& c : cases) {
    // The message gives the length of the input, as its bytes may not be printable.
    EXPECT_EQ(rendered_text(c.input), c.expected) << "input bytes: " << c.input.size();
  }
}

TEST(RenderText, EachInvalidSequenceBecomesOneReplacement) {
  const std::string fffd = "\xEF\xBF\xBD";
  // A valid but unfinished prefix collapses into one replacement: E2 82 gives one. When the second
  // byte can never follow the lead, the lead is replaced alone and decoding resumes at the next
  // byte, so C0 AF gives two and ED A0 80 gives three. Literals such as "a\x80" "b" are split
  // because a hex escape would otherwise swallow the following b as another digit.
  const TextCase cases[] = {
      {"\xFF", "\"\xEF\xBF\xBD\""},
      {"a\x80" "b", "\"a\xEF\xBF\xBD" "b\""},
      {"\xC3", "\"\xEF\xBF\xBD\""},                                    // truncated
      {"\xE2\x82", "\"\xEF\xBF\xBD\""},                                // truncated prefix
      {"\xF0\x9F\x98", "\"\xEF\xBF\xBD\""},                            // truncated prefix
      {"\xE2\x82" "x", "\"\xEF\xBF\xBDx\""},                           // prefix then ASCII
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                    // overlong
      {"\xE0\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},    // overlong
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},    // surrogate
      {"\xF4\x90\x80\x80",
       "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},        // above U+10FFFF
      // A view ending inside a sequence that the byte after it would complete.
      {std::string_view("\xE2\x82\xAC", 2), "\"\xEF\xBF\xBD\""},
      {std::string_view("a\xF0\x9F\x98\x80", 4), "\"a\xEF\xBF\xBD\""},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(rendered_text(c.input), c.expected) << "input bytes: " << c.input.size();
  }
}

// The path goes through the same escaping as text: C3 A9 is valid and kept, the lone FF becomes
// U+FFFD, and the newline turns into a backslash and an n, so the record stays on one line.
TEST(RenderText, PathKeepsItsBytesAndReplacesInvalidOnes) {
  const Commands alarm{
      cmd::NewAlarm{"me", "now", std::filesystem::path("/tmp/caf\xC3\xA9/\xFF" "x\n"), {}}};
  const std::string rendered = render(alarm);
  EXPECT_EQ(rendered,
            "NewAlarm { self_id: \"me\", time_spec: \"now\", "
            "message_file: Some(\"/tmp/caf\xC3\xA9/\xEF\xBF\xBDx\\n\"), message: [] }");
  EXPECT_EQ(rendered.find('\n'), std::string::npos);
}

// --- Exhaustive comparison with a reference built on ICU --------------------------------

bool icu_escaped(UChar32 c) {
  // Asked before the category, because combining marks such as U+0301 belong to mark categories
  // that the switch below does not list.
  if (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND)) {
    return true;
  }
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      // Only the space separator case can hold U+0020, so the plain space is the one character of
      // these categories left unescaped.
      return c != 0x20;
    default:
      return false;
  }
}

// Rebuilds the expected text of render_text with ICU doing the decoding and classification. The
// order of the branches matters: invalid input first, then the short escapes, then the general
// escape, and finally the character copied through.
std::string reference_render(std::string_view bytes) {
  std::string out = "\"";
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int32_t>(bytes.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    // Advances i past what it read and sets c negative for an ill-formed sequence. For E2 82
    // followed by x, the first call consumes two bytes and yields one replacement, and the next
    // call reads the x.
    U8_NEXT(s, i, length, c);
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\t' || c == '\r' || c == '\n' || c == 0) {
      out += c == '\t' ? "\\t" : c == '\r' ? "\\r" : c == '\n' ? "\\n" : "\\0";
    } else if (icu_escaped(c)) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(c));
      out += hex;
    } else {
      std::uint8_t utf8[4];
      std::int32_t n = 0;
      // This macro does not check its argument. Here c is a valid code point just decoded by
      // U8_NEXT, and it needs at most the four bytes of the buffer.
      U8_APPEND_UNSAFE(utf8, n, c);
      out.append(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(n));
    }
  }
  return out + '"';
}

// Gives the UTF-8 bytes of one code point; U+00E9 becomes C3 A9. The caller must leave out
// surrogates and values above U+10FFFF, since the macro does not reject them.
std::string encode(char32_t c) {
  std::uint8_t utf8[4];
  std::int32_t n = 0;
  U8_APPEND_UNSAFE(utf8, n, static_cast<UChar32>(c));
  return {reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(n)};
}

TEST(RenderText, EveryCodePointMatchesReference) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) {
      continue;  // no UTF-8 form
    }
    // Checks the classification by itself before the rendered text, so a wrong table entry is told
    // apart from a decoding or formatting error. Quote and backslash are not escaped by this
    // predicate; the renderer handles them separately. ASSERT stops at the first mismatch instead
    // of reporting up to a million.
    ASSERT_EQ(is_escaped_code_point(c), icu_escaped(static_cast<UChar32>(c)))
        << std::hex << static_cast<unsigned>(c);
    const std::string bytes = encode(c);
    ASSERT_EQ(rendered_text(bytes), reference_render(bytes)) << std::hex << static_cast<unsigned>(c);
  }
}

TEST(RenderText, EveryByteAndBytePairMatchesReference) {
  for (unsigned a = 0; a < 256; ++a) {
    // Minus one stands for no second byte, so each single byte is tested alone as well as in all
    // 256 pairs.
    for (int b = -1; b < 256; ++b) {
      std::string bytes(1, static_cast<char>(a));
      if (b >= 0) {
        bytes += static_cast<char>(b);
      }
      ASSERT_EQ(rendered_text(bytes), reference_render(bytes)) << std::hex << a << ' ' << b;
    }
  }
}

TEST(RenderText, LongerMixedSequencesMatchReference) {
  // Bytes around every boundary the decoder checks, in three- and four-byte windows.
  const std::vector<unsigned char> edges = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0,
                                            0xBF, 0xC0, 0xC2, 0xDF, 0xE0, 0xED, 0xF0, 0xF4,
                                            0xF5, 0xFF};
  // Covers 64 lead bytes with 18 values in each of three positions, 373,248 inputs. Shorter
  // sequences are covered too, as the leftover bytes then follow them as separate input.
  for (unsigned lead = 0xC0; lead < 0x100; ++lead) {
    for (unsigned char b : edges) {
      for (unsigned char c : edges) {
        for (unsigned char d : edges) {
          const char bytes[] = {static_cast<char>(lead), static_cast<char>(b),
                                static_cast<char>(c), static_cast<char>(d)};
          // The size is given explicitly because the array has no terminator and may contain zero
          // bytes.
          const std::string_view input(bytes, sizeof bytes);
          ASSERT_EQ(rendered_text(input), reference_render(input)) << std::hex << lead;
        }
      }
    }
  }
  std::mt19937 random(20240611);  // fixed seed: failures reproduce
  // The length may be 0, so the empty text is compared as well.
  std::uniform_int_distribution<int> length(0, 16);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 50000; ++round) {
    std::string input(static_cast<std::size_t>(length(random)), '\0');
    for (char& ch : input) {
      // The first draw picks the kind of byte and a second draw supplies it: half the time any
      // value, otherwise one with the top bit set. About three quarters of the bytes are therefore
      // 0x80 or above, which makes multi-byte and broken sequences frequent.
      ch = static_cast<char>(byte(random) < 128 ? byte(random) : 0x80 | byte(random));
    }
    ASSERT_EQ(rendered_text(input), reference_render(input)) << "round " << round;
  }
}

}  // namespace
