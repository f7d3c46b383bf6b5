// Reference UTF-8 decoding (Unicode's table of well-formed byte sequences), a strict JSON
// reader and a strict XML 1.0 reader for the documents the reports produce.
#include "checks.hpp"

#include <algorithm>

namespace fuzz {
namespace {

/// The byte ranges allowed after a lead byte: the second byte's range, then plain
/// continuation bytes. count 0 marks a byte that cannot start a sequence.
struct LeadRule {
  unsigned char second_low;
  unsigned char second_high;
  int count;  // bytes after the lead
};

// An ASCII byte gives count 0, as nothing follows it; 0x80 to 0xC1 and 0xF5 upward give -1, as
// they cannot lead a well-formed sequence. The narrowed second-byte ranges refuse overlong forms
// (E0, F0), surrogates (ED) and values above U+10FFFF (F4).
LeadRule lead_rule(unsigned char lead) {
  if (lead < 0x80) return {0, 0, 0};
  if (lead >= 0xC2 && lead <= 0xDF) return {0x80, 0xBF, 1};
  if (lead == 0xE0) return {0xA0, 0xBF, 2};
  // Must come before the E1 to EF test, which would otherwise take ED and let encoded surrogates
  // through.
  if (lead == 0xED) return {0x80, 0x9F, 2};
  if (lead >= 0xE1 && lead <= 0xEF) return {0x80, 0xBF, 2};
  if (lead == 0xF0) return {0x90, 0xBF, 3};
  if (lead >= 0xF1 && lead <= 0xF3) return {0x80, 0xBF, 3};
  if (lead == 0xF4) return {0x80, 0x8F, 3};
  return {0, 0, -1};
}

/// Length of the well-formed sequence at `pos` (> 0), or minus the length of the maximal
/// ill-formed subpart there (< 0).
int sequence_at(std::string_view s, std::size_t pos) {
  // `pos` must lie below s.size(): the lead byte is read without a bounds check.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const LeadRule rule = lead_rule(byte(pos));
  if (rule.count == 0) return 1;
  if (rule.count < 0) return -1;
  for (int k = 1; k <= rule.count; ++k) {
    // The k bytes before this one fit, so they are the ill-formed subpart: E2 82 at the end of the
    // text gives -2, while E0 80 gives -1 because 80 is below A0. As k starts at 1, no result is 0
    // and callers' loops always advance.
    if (pos + k >= s.size()) return -k;
    const unsigned char low = k == 1 ? rule.second_low : 0x80;
    const unsigned char high = k == 1 ? rule.second_high : 0xBF;
    if (byte(pos + k) < low || byte(pos + k) > high) return -k;
  }
  return rule.count + 1;
}

// Needs a positive length from sequence_at for the same `pos`; nothing is checked again. The lead
// byte loses its marker bits, then each continuation byte adds six: E2 82 AC gives 0x2, 0x82, then
// 0x20AC.
char32_t decode_at(std::string_view s, std::size_t pos, int length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[pos + i]); };
  if (length == 1) return byte(0);
  const unsigned char lead_bits = length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07;
  char32_t cp = byte(0) & lead_bits;
  for (int k = 1; k < length; ++k) cp = cp << 6 | (byte(k) & 0x3F);
  return cp;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Shared by both readers: depths 0 to 63 are accepted, which bounds their recursion and so their
// use of the stack.
constexpr int max_depth = 64;

// Recursive descent over one cursor: each read method starts at the first byte of its construct
// and leaves pos_ just past the last. Only a view is kept, so the text must outlive the reader,
// and pos_ is not rewound, so one reader serves one document. Errors leave as exceptions from
// violated.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : s_(text) {}

  Json document() {
    // Done once for the whole text, so that read_string can copy bytes of 0x80 and above as they
    // are.
    require(is_valid_utf8(s_), "JSON: not valid UTF-8");
    skip_space();
    Json value = read_value(0);
    skip_space();
    require(pos_ == s_.size(), "JSON: trailing bytes after the value");
    return value;
  }

 private:
  bool at_end() const { return pos_ >= s_.size(); }
  // The '\0' at the end matches no character the grammar looks for, so callers can peek without a
  // bounds check.
  char peek() const { return at_end() ? '\0' : s_[pos_]; }

  void expect(char c) {
    if (at_end() || peek() != c) violated(std::string("JSON: expected '") + c + "'");
    ++pos_;
  }

  void skip_space() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++pos_;
  }

  void literal(std::string_view word) {
    // substr shortens near the end, so a cut-off word just compares unequal. A byte after the
    // word, as in "truex", is left for the caller, which refuses it.
    require(s_.substr(pos_, word.size()) == word, "JSON: bad literal");
    pos_ += word.size();
  }

  Json read_value(int depth) {
    require(depth < max_depth, "JSON: nested too deeply");
    Json v;
    switch (peek()) {
      case '{': v.kind = Json::Kind::object; read_object(v, depth); break;
      case '[': v.kind = Json::Kind::array; read_array(v, depth); break;
      case '"': v.kind = Json::Kind::string; v.text = read_string(); break;
      case 't': v.kind = Json::Kind::boolean; literal("true"); v.text = "true"; break;
      case 'f': v.kind = Json::Kind::boolean; literal("false"); v.text = "false"; break;
      // Sets no kind: v keeps the one a fresh Json has.
      case 'n': literal("null"); break;
      // Anything else, the end of the text included, is tried as a number, and read_number refuses
      // it when no digit is found.
      default: v.kind = Json::Kind::number; v.text = read_number(); break;
    }
    return v;
  }

  void read_object(Json& v, int depth) {
    expect('{');
    skip_space();
    if (peek() == '}') {
      ++pos_;
      return;
    }
    for (;;) {
      skip_space();
      require(peek() == '"', "JSON: object key is not a string");
      std::string key = read_string();
      if (v.member(key) != nullptr) violated("JSON: duplicate key " + key);
      skip_space();
      expect(':');
      skip_space();
      Json value = read_value(depth + 1);
      // Key and value are added together, once the value is read, so that keys[k] and values[k]
      // stay a pair as Json::member expects.
      v.keys.push_back(std::move(key));
      v.values.push_back(std::move(value));
      skip_space();
      if (peek() == '}') {
        ++pos_;
        return;
      }
      // After a comma the loop demands another key, so {"a":1,} is refused.
      expect(',');
    }
  }

  void read_array(Json& v, int depth) {
    expect('[');
    skip_space();
    if (peek() == ']') {
      ++pos_;
      return;
    }
    for (;;) {
      skip_space();
      // A ']' right after a comma ends up in read_number and fails there, so [1,] is refused.
      v.items.push_back(read_value(depth + 1));
      skip_space();
      if (peek() == ']') {
        ++pos_;
        return;
      }
      expect(',');
    }
  }

  // Returns the number's spelling unconverted, so no precision is lost and 1.0 stays distinct from
  // 1.
  std::string read_number() {
    const std::size_t start = pos_;
    const auto digits = [&] {
      const std::size_t from = pos_;
      while (!at_end() && peek() >= '0' && peek() <= '9') ++pos_;
      require(pos_ > from, "JSON: digit expected in number");
    };
    if (peek() == '-') ++pos_;
    // A leading zero stands alone: of 01 only the 0 is consumed, and the caller then refuses the
    // 1.
    if (peek() == '0') {
      ++pos_;
    } else {
      digits();
    }
    if (peek() == '.') {
      ++pos_;
      digits();
    }
    if (peek() == 'e' || peek() == 'E') {
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      digits();
    }
    return std::string(s_.substr(start, pos_ - start));
  }

  unsigned read_hex4() {
    // The loop below indexes s_ directly, so all four digits must be known to exist first.
    require(pos_ + 4 <= s_.size(), "JSON: short \\u escape");
    unsigned value = 0;
    for (int k = 0; k < 4; ++k) {
      const int d = hex_value(s_[pos_++]);
      require(d >= 0, "JSON: bad hex digit in \\u escape");
      value = value << 4 | static_cast<unsigned>(d);
    }
    return value;
  }

  std::string read_string() {
    expect('"');
    std::string out;
    for (;;) {
      require(!at_end(), "JSON: unterminated string");
      const auto c = static_cast<unsigned char>(s_[pos_++]);
      if (c == '"') return out;
      require(c >= 0x20, "JSON: raw control character in string");
      if (c != '\\') {
        out.push_back(static_cast<char>(c));
        continue;
      }
      require(!at_end(), "JSON: unterminated escape");
      switch (s_[pos_++]) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          char32_t cp = read_hex4();
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            require(s_.substr(pos_, 2) == "\\u", "JSON: lone high surrogate");
            pos_ += 2;
            const unsigned low = read_hex4();
            require(low >= 0xDC00 && low <= 0xDFFF, "JSON: high surrogate without low");
            // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else {
            // Keeps surrogates away from append_utf8, which would encode them as ill-formed UTF-8.
            require(cp < 0xDC00 || cp > 0xDFFF, "JSON: lone low surrogate");
          }
          append_utf8(out, cp);
          break;
        }
        default: require(false, "JSON: unknown escape");
      }
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

/// XML 1.0 Char production.
bool is_xml_char(char32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Bytes of non-ASCII characters fail here, so such names are refused though XML itself allows many
// of them.
bool is_name_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}

bool is_name_char(char c) {
  return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Reads a subset of XML into a tree, with the same cursor rules as JsonReader: element calls
// itself for children, and markup starting with "<!" or "<?" is refused, apart from a leading
// declaration.
class XmlReader {
 public:
  explicit XmlReader(std::string_view text) : s_(text) {}

  XmlElement document() {
    require(is_valid_utf8(s_), "XML: not valid UTF-8");
    // Covers each character written literally, so the methods below can work byte by byte.
    // Character references yield new characters and are checked in reference.
    for (const char32_t cp : code_points(s_)) require(is_xml_char(cp), "XML: character outside Char");
    // Recognised at the very first byte only; after white space, skip_misc refuses the "<?".
    if (s_.substr(0, 5) == "<?xml") declaration();
    skip_misc();
    require(peek() == '<', "XML: no root element");
    XmlElement root = element(0);
    skip_misc();
    require(at_end(), "XML: content after the root element");
    return root;
  }

 private:
  bool at_end() const { return pos_ >= s_.size(); }
  char peek() const { return at_end() ? '\0' : s_[pos_]; }
  bool is_space(char c) const { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  // Tells whether anything was skipped, so that callers can insist on a separator.
  bool skip_space() {
    const std::size_t from = pos_;
    while (!at_end() && is_space(peek())) ++pos_;
    return pos_ > from;
  }

  void expect(std::string_view what) {
    if (s_.substr(pos_, what.size()) != what) violated("XML: expected " + std::string(what));
    pos_ += what.size();
  }

  void skip_misc() {
    skip_space();
    require(s_.substr(pos_, 2) != "<?" && s_.substr(pos_, 2) != "<!",
            "XML: comment, processing instruction or DTD (never written)");
  }

  std::string name() {
    require(is_name_start(peek()), "XML: bad name start (only ASCII names are written)");
    const std::size_t from = pos_;
    while (!at_end() && is_name_char(peek())) ++pos_;
    return std::string(s_.substr(from, pos_ - from));
  }

  /// A quoted literal without references (the declaration's pseudo-attributes).
  std::string plain_literal() {
    const char quote = peek();
    require(quote == '"' || quote == '\'', "XML: literal not quoted");
    const std::size_t end = s_.find(quote, pos_ + 1);
    require(end != std::string_view::npos, "XML: unterminated literal");
    std::string value(s_.substr(pos_ + 1, end - pos_ - 1));
    pos_ = end + 1;
    return value;
  }

  void declaration() {
    expect("<?xml");
    std::vector<std::pair<std::string, std::string>> pseudo;
    // Without white space before the next pseudo-attribute the loop ends, and the expect below
    // refuses what is there.
    while (skip_space() && peek() != '?') {
      std::string key = name();
      skip_space();
      expect("=");
      skip_space();
      pseudo.emplace_back(std::move(key), plain_literal());
    }
    expect("?>");
    require(!pseudo.empty() && pseudo[0].first == "version" && pseudo[0].second == "1.0",
            "XML: declaration must start with version=\"1.0\"");
    // `next` moves past each optional entry only when it stands in its place, so a wrong order, a
    // repeat or an unknown name leaves entries over for the last check.
    std::size_t next = 1;
    if (next < pseudo.size() && pseudo[next].first == "encoding") {
      std::string enc = pseudo[next].second;
      std::transform(enc.begin(), enc.end(), enc.begin(),
                     [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
      require(enc == "UTF-8", "XML: encoding is not UTF-8");
      ++next;
    }
    if (next < pseudo.size() && pseudo[next].first == "standalone") {
      require(pseudo[next].second == "yes" || pseudo[next].second == "no", "XML: bad standalone");
      ++next;
    }
    require(next == pseudo.size(), "XML: unknown pseudo-attribute in declaration");
  }

  /// A reference after '&': one of the five predefined entities or a character reference.
  void reference(std::string& out) {
    expect("&");
    if (peek() == '#') {
      ++pos_;
      const bool hex = peek() == 'x';
      if (hex) ++pos_;
      char32_t cp = 0;
      const std::size_t from = pos_;
      while (!at_end() && peek() != ';') {
        const int d = hex ? hex_value(peek()) : (peek() >= '0' && peek() <= '9' ? peek() - '0' : -1);
        require(d >= 0, "XML: bad digit in character reference");
        cp = cp * (hex ? 16 : 10) + static_cast<char32_t>(d);
        // Checked at each digit, so cp cannot overflow: at most 0x10FFFF * 16 + 15 still fits in
        // 32 bits. For &#x41; cp goes 4, then 65.
        require(cp <= 0x10FFFF, "XML: character reference too large");
        ++pos_;
      }
      require(pos_ > from, "XML: empty character reference");
      expect(";");
      require(is_xml_char(cp), "XML: character reference to a non-Char");
      append_utf8(out, cp);
      return;
    }
    const std::string entity = name();
    expect(";");
    if (entity == "amp") {
      out += '&';
    } else if (entity == "lt") {
      out += '<';
    } else if (entity == "gt") {
      out += '>';
    } else if (entity == "quot") {
      out += '"';
    } else if (entity == "apos") {
      out += '\'';
    } else {
      violated("XML: undeclared entity " + entity);
    }
  }

  std::string attribute_value() {
    const char quote = peek();
    require(quote == '"' || quote == '\'', "XML: attribute value not quoted");
    ++pos_;
    std::string out;
    for (;;) {
      require(!at_end(), "XML: unterminated attribute value");
      const char c = peek();
      if (c == quote) {
        ++pos_;
        return out;
      }
      require(c != '<', "XML: '<' in attribute value");
      if (c == '&') {
        // The decoded character goes straight to `out`, past the checks on literal ones: &lt; is
        // allowed, and &#10; stays a line feed where a literal one becomes a space.
        reference(out);
      } else if (c == '\r' || c == '\n' || c == '\t') {
        // Line-end handling, then attribute-value normalisation: literal white space is a space.
        if (c == '\r' && s_.substr(pos_, 2) == "\r\n") ++pos_;
        ++pos_;
        out += ' ';
      } else {
        out += c;
        ++pos_;
      }
    }
  }

  XmlElement element(int depth) {
    require(depth < max_depth, "XML: nested too deeply");
    expect("<");
    XmlElement e;
    e.name = name();
    for (;;) {
      // White space is optional before '/' or '>' but required before an attribute, so the result
      // is judged only after the break.
      const bool spaced = skip_space();
      if (peek() == '/' || peek() == '>') break;
      require(spaced, "XML: attributes must be separated by white space");
      std::string key = name();
      if (e.attribute(key) != nullptr) violated("XML: duplicate attribute " + key);
      skip_space();
      expect("=");
      skip_space();
      e.attributes.emplace_back(std::move(key), attribute_value());
    }
    if (peek() == '/') {
      expect("/>");
      return e;
    }
    expect(">");
    for (;;) {
      if (at_end()) violated("XML: element " + e.name + " not closed");
      const char c = peek();
      if (c == '<') {
        if (s_.substr(pos_, 2) == "</") break;
        require(s_.substr(pos_, 2) != "<!" && s_.substr(pos_, 2) != "<?",
                "XML: comment, CDATA or processing instruction (never written)");
        // Text before and after a child is joined in e.text, so its place is lost: a<b/>c gives
        // the text "ac".
        e.children.push_back(element(depth + 1));
      } else if (c == '&') {
        reference(e.text);
      } else {
        // Concerns the literal sequence only; "]]&gt;" passes, since its '>' arrives through
        // reference.
        require(s_.substr(pos_, 3) != "]]>", "XML: ']]>' in character data");
        if (c == '\r') {  // line-end handling: CR LF and lone CR read as LF
          if (s_.substr(pos_, 2) == "\r\n") ++pos_;
          e.text += '\n';
        } else {
          e.text += c;
        }
        ++pos_;
      }
    }
    expect("</");
    // The name must follow "</" directly, while white space after it is accepted.
    if (name() != e.name) violated("XML: end tag does not match " + e.name);
    skip_space();
    expect(">");
    return e;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

}  // namespace

// Puts the low six bits in the last byte and works upward: 0x20AC gives E2 82 AC. `cp` is not
// checked, so callers must rule out surrogates and values above 0x10FFFF.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | cp >> 6));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | cp >> 12));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | cp >> 18));
    out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Does not return, so code after a call can rely on the condition that was tested.
void violated(const std::string& what) { throw Violation(what); }

void require(bool ok, const char* what) {
  if (!ok) violated(what);
}

// A zero byte separates words, so the result holds at least one: empty data gives one empty word,
// and a trailing zero adds an empty last word.
std::vector<std::string> split_words(std::span<const std::uint8_t> data) {
  std::vector<std::string> words(1);
  for (const std::uint8_t byte : data) {
    if (byte == 0) {
      words.emplace_back();
    } else {
      words.back().push_back(static_cast<char>(byte));
    }
  }
  return words;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    const int length = sequence_at(bytes, pos);
    if (length < 0) return false;
    pos += static_cast<std::size_t>(length);
  }
  return true;
}

// Each maximal ill-formed subpart becomes one U+FFFD: E2 82 41 gives one and then "A", while E0 80
// gives two. Well-formed text comes back unchanged.
std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  for (std::size_t pos = 0; pos < bytes.size();) {
    const int length = sequence_at(bytes, pos);
    if (length < 0) {
      out += "\xEF\xBF\xBD";
      pos += static_cast<std::size_t>(-length);
    } else {
      out += bytes.substr(pos, static_cast<std::size_t>(length));
      pos += static_cast<std::size_t>(length);
    }
  }
  return out;
}

// Unlike lossy_utf8, throws on ill-formed input, so decode_at sees only lengths it can handle.
std::u32string code_points(std::string_view text) {
  std::u32string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const int length = sequence_at(text, pos);
    require(length > 0, "code_points: ill-formed UTF-8");
    out.push_back(decode_at(text, pos, length));
    pos += static_cast<std::size_t>(length);
  }
  return out;
}

// Returns null when the key is absent. The pointer leads into `values`, so it lasts only while
// that vector is neither changed nor destroyed.
const Json* Json::member(std::string_view key) const {
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (keys[k] == key) return &values[k];
  }
  return nullptr;
}

Json parse_json(std::string_view text) { return JsonReader(text).document(); }

// The binding is a reference, so the address is that of the stored value and not of a copy; it
// holds as long as `attributes` stays unchanged.
const std::string* XmlElement::attribute(std::string_view key) const {
  for (const auto& [name, value] : attributes) {
    if (name == key) return &value;
  }
  return nullptr;
}

XmlElement parse_xml(std::string_view document) { return XmlReader(document).document(); }

}  // namespace fuzz
