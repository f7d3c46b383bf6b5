// parse_command_line on hostile argument vectors: only a record or a parse error may come
// back, the same one twice, and every rendering is one line of valid UTF-8 that reads
// back to the text it shows.
#include <string>
#include <string_view>
#include <vector>

#include "checks.hpp"
#include "cli/parse.hpp"
#include "cli/render.hpp"
#include "targets.hpp"

namespace fuzz {
namespace {

/// Code points that would break the line or hide in it: controls, C1, line separators.
bool breaks_line(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029;
}

// Validity is settled before the walk because code_points() takes only well-formed UTF-8. The
// messages are put together from `what` at run time, so they go through violated(); require() is
// meant for literals.
void require_one_line(std::string_view text, std::string_view what) {
  if (!is_valid_utf8(text)) violated(std::string(what) + " is not valid UTF-8");
  for (const char32_t cp : code_points(text)) {
    if (breaks_line(cp)) violated(std::string(what) + " holds a control or line separator");
  }
}

/// Reads a rendered text value ("...", with its escapes) back into the text it shows.
std::string unescape_rendered(std::string_view quoted) {
  // The size test comes first: a lone quote is both front and back, and size() - 2 below would
  // wrap around.
  require(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"',
          "rendered text is not quoted");
  const std::string_view body = quoted.substr(1, quoted.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    require(c != '"', "rendered text holds a bare double quote");
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    // The increment inside the argument moves i on to the character after the backslash; require()
    // is a function, so it runs whether or not the check holds.
    require(++i < body.size(), "rendered text ends inside an escape");
    switch (body[i]) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case 't': out.push_back('\t'); break;
      case 'r': out.push_back('\r'); break;
      case 'n': out.push_back('\n'); break;
      case '0': out.push_back('\0'); break;
      case 'u': {
        require(body.substr(i + 1, 1) == "{", "rendered \\u escape without brace");
        const std::size_t close = body.find('}', i);
        // One to six digits may stand between the braces, so cp cannot overflow. For u{7f} with i
        // at 0, close is 4, which gives 4 - 0 - 2 = 2 digits and cp = 7 * 16 + 15 = 127.
        require(close != std::string_view::npos && close > i + 2 && close - i - 2 <= 6,
                "rendered \\u escape malformed");
        char32_t cp = 0;
        for (std::size_t k = i + 2; k < close; ++k) {
          const char h = body[k];
          const bool digit = h >= '0' && h <= '9';
          require(digit || (h >= 'a' && h <= 'f'), "rendered \\u escape: not lower-case hex");
          // A lone zero is refused as well, so this form cannot stand for NUL.
          require(k > i + 2 || h != '0', "rendered \\u escape has a leading zero");
          cp = cp * 16 + static_cast<char32_t>(digit ? h - '0' : h - 'a' + 10);
        }
        require(cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF),
                "rendered \\u escape is no scalar value");
        append_utf8(out, cp);
        // The loop's own ++i then steps past the closing brace.
        i = close;
        break;
      }
      default: require(false, "rendered text has an unknown escape");
    }
  }
  return out;
}

}  // namespace

void check_parse(std::span<const std::uint8_t> data) {
  const std::vector<std::string> words = split_words(data);
  // The views point into words, which must stay unchanged until the last parse.
  const std::vector<std::string_view> argv(words.begin(), words.end());

  const vesk::ParseResult first = vesk::parse_command_line(argv);
  // get_if returns null for a valueless variant, so without this check std::get below would throw
  // instead.
  require(!first.valueless_by_exception(), "parse result holds nothing");
  if (const auto* error = std::get_if<args::Error>(&first)) {
    require(!error->message.empty(), "parse error without a message");
    require(!args::kind_name(error->kind).empty(), "parse error kind has no name");
  } else if (const auto& command = std::get<vesk::Cli>(first).command) {
    const std::string line = vesk::render(*command);
    require_one_line(line, "rendering");
    require(!line.empty() && line.front() >= 'A' && line.front() <= 'Z',
            "rendering does not start with a variant name");
  }
  require(vesk::parse_command_line(argv) == first, "two parses of one vector disagree");

  // Words are rendered whatever the parse made of them, so rejected ones are covered too.
  // Ill-formed bytes cannot come back, hence the lossy expectation: `a` followed by the byte 0xFF
  // must read back as `a` and U+FFFD.
  for (const std::string& word : words) {
    std::string quoted;
    vesk::render_text(quoted, word);
    require_one_line(quoted, "rendered text");
    require(unescape_rendered(quoted) == lossy_utf8(word),
            "rendered text does not read back to the word");
  }
}

}  // namespace fuzz
