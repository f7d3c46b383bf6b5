// Replays every input the fuzzers ever broke (tests/fuzz_regressions/<target>/) and the
// seed corpora (fuzz/corpus/<target>/) through the fuzz targets' bodies.
#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "checks.hpp"
#include "targets.hpp"

namespace {

namespace fs = std::filesystem;
using Body = void (*)(std::span<const std::uint8_t>);

// Ties a fuzz target's body to the directory name it uses under both input roots. The name is also
// the trace label, so it must match the directory spelling exactly.
struct Target {
  const char* name;
  Body body;
};

const Target targets[] = {
    {"parse", fuzz::check_parse},
    {"options", fuzz::check_options},
    {"reports", fuzz::check_reports},
};

/// Runs `body` on every file under `dir`; returns how many it ran.
std::size_t replay(const fs::path& dir, Body body) {
  std::size_t count = 0;
  // A directory that does not exist counts as zero files instead of throwing, so a target may have
  // no regression inputs yet.
  if (!fs::is_directory(dir)) return count;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    // Counted before the body runs, so an input that fails still counts as replayed.
    ++count;
    // Caught per file, so one failing input is reported with its path and the remaining files
    // still run.
    try {
      body({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    } catch (const std::exception& e) {
      ADD_FAILURE() << entry.path() << ": " << e.what();
    }
  }
  return count;
}

TEST(FuzzReplay, RegressionInputsAndSeedsPass) {
  for (const Target& t : targets) {
    SCOPED_TRACE(t.name);
    // The count is ignored here, since having no regressions is fine; the seed corpus below must
    // yield at least one file.
    replay(fs::path(CLI_PARSE_SOURCE_DIR) / "tests/fuzz_regressions" / t.name, t.body);
    EXPECT_GT(replay(fs::path(CLI_PARSE_SOURCE_DIR) / "fuzz/corpus" / t.name, t.body), 0u)
        << "every target keeps a seed corpus";
  }
}

// The checkers are the fuzzers' judges: each must refuse what the writers must never write.
TEST(FuzzReplay, CheckersRefuseMalformedDocuments) {
  const char* bad_json[] = {R"({"a": 1,})", R"({"a": "\u00"})", "{\"a\": \"\x01\"}", R"({"a": 01})",
                            R"({"a": "\ud800"})", R"({"a": 1, "a": 2})", "{\"a\": \"\xC0\xAF\"}",
                            R"({"a": 1} x)"};
  for (const char* text : bad_json) EXPECT_THROW(fuzz::parse_json(text), fuzz::Violation) << text;
  // The surrogate pair d83d, de00 must join into the single code point U+1F600, written as the
  // four bytes F0 9F 98 80.
  EXPECT_EQ(fuzz::parse_json(R"({ "k": "a\"\u00e9\ud83d\ude00", "n": -1.5e3 })").member("k")->text,
            "a\"\xC3\xA9\xF0\x9F\x98\x80");

  // Some of these are well-formed XML, such as the comment, but the checker accepts only the
  // narrower form it expects from the writers.
  const char* bad_xml[] = {"<a>x</b>", "<a b=\"1\" b=\"2\"/>", "<a>&bogus;</a>", "<a>&#1;</a>",
                           "<a>\x01</a>", "<a b=\"<\"/>", "<a>]]></a>", "<a/><b/>", "<a><!-- c --></a>",
                           "<?xml version=\"1.1\"?><a/>", "<a>\xEF\xBF\xBE</a>", "<a b=\"1\"c=\"2\"/>"};
  for (const char* text : bad_xml) EXPECT_THROW(fuzz::parse_xml(text), fuzz::Violation) << text;
  const fuzz::XmlElement root =
      fuzz::parse_xml("<?xml version=\"1.0\" encoding=\"UTF-8\"?><r a=\"x&#10;y\tz\">p&amp;q\r\n<c/></r>\n");
  // The newline came from a character reference and survives, while the raw tab is normalized to a
  // space.
  EXPECT_EQ(*root.attribute("a"), "x\ny z");
  EXPECT_EQ(root.text, "p&q\n");
  EXPECT_EQ(root.children.size(), 1u);

  // E2 82 is a cut-off prefix and gives one replacement; F4 90 80 80 gives four and ED A0 80
  // three, because their second byte can never follow that lead.
  EXPECT_EQ(fuzz::lossy_utf8("a\xE2\x82\xC3\xA9\xF4\x90\x80\x80\xED\xA0\x80"),
            "a\xEF\xBF\xBD\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
            "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
