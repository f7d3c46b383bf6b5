// The cli_parse check suite from outside: its registry against the source file it points
// into, the failure-message forms of its checks, and a default run of the built program.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <vector>

#include <gtest/gtest.h>

#include "cli_parse_support.hpp"

namespace {

// Checks the cli_parse suite from three sides. The registry is compared with the text of the
// source file it describes, both by position and by the set of names. The message builders are
// called directly and their exact wording is compared. Finally the built program is run through a
// shell, and its exit status and report are matched against the same registry. The source file is
// read at run time, so these tests need the source tree as well as the executable.
std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

bool is_identifier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

TEST(CliParseRegistry, EveryDescriptorPointsAtItsCaseName) {
  const std::vector<std::string> lines = read_lines(CLI_PARSE_SOURCE_DIR "/tests/cli_parse.cpp");
  ASSERT_FALSE(lines.empty());
  const runner::Registry registry = cli_parse::registry();
  // The count is pinned here and again in the run's expected output below, so adding or removing a
  // case means updating both.
  ASSERT_EQ(registry.size(), 43u);
  for (const runner::CaseDescriptor* d : registry) {
    SCOPED_TRACE(std::string(d->name));
    EXPECT_EQ(d->source_path, "tests\\cli_parse.cpp");
    EXPECT_EQ(d->start_column, 4u);
    EXPECT_EQ(d->end_line, d->start_line);
    // Columns count from 1 and the end is exclusive: a three-letter name starting at column 4 ends
    // at column 7.
    EXPECT_EQ(d->end_column, d->start_column + d->name.size());
    EXPECT_FALSE(d->ignored);
    EXPECT_FALSE(d->ignore_message.has_value());
    EXPECT_EQ(d->expected_failure, runner::ExpectedFailure::no);
    EXPECT_FALSE(d->compile_fail);
    EXPECT_FALSE(d->no_run);
    EXPECT_EQ(d->kind, runner::CaseKind::integration);
    EXPECT_NE(d->entry, nullptr);
    // These bounds are asserted, not merely expected, because the line number becomes an index
    // next, and 0 would wrap around when 1 is subtracted.
    ASSERT_GE(d->start_line, 1u);
    ASSERT_LE(d->start_line, lines.size());
    const std::string& line = lines[d->start_line - 1];
    const std::size_t at = d->start_column - 1;
    EXPECT_EQ(line.substr(at, d->name.size()), d->name) << "line " << d->start_line << ": " << line;
    const std::size_t after = d->end_column - 1;
    // Rejects a name that is only the prefix of a longer one: "wait" would otherwise match at the
    // start of "wait_all".
    EXPECT_TRUE(after >= line.size() || !is_identifier_char(line[after])) << line;
  }
}

TEST(CliParseRegistry, HoldsEveryCaseOnceInByteOrder) {
  const runner::Registry registry = cli_parse::registry();
  for (std::size_t i = 1; i < registry.size(); ++i) {
    EXPECT_LT(registry[i - 1]->name, registry[i]->name);  // strictly: sorted and unique
  }
  // Every case the file defines is registered, and nothing else.
  std::set<std::string, std::less<>> defined;
  for (const std::string& line : read_lines(CLI_PARSE_SOURCE_DIR "/tests/cli_parse.cpp")) {
    if (line.rfind("TC(", 0) == 0) {
      // For "TC(abc) {" the parenthesis is found at index 6, so 6 - 3 = 3 characters are taken
      // from index 3.
      defined.insert(line.substr(3, line.find(')') - 3));
    }
  }
  // A set would hide a case registered twice; the strict ordering above is what catches that.
  std::set<std::string, std::less<>> registered;
  for (const runner::CaseDescriptor* d : registry) {
    registered.emplace(d->name);
  }
  EXPECT_EQ(defined, registered);
}

TEST(CliParseMessages, EqualityReportShowsBothSidesRendered) {
  using cli_parse::checks::equality_message;
  // The type is spelled out because two literals of different lengths would deduce conflicting
  // array types.
  EXPECT_EQ(equality_message<std::string>("listen", "wait"),
            "assertion `left == right` failed\n  left: \"listen\"\n right: \"wait\"");
  EXPECT_EQ(equality_message<std::optional<std::string>>(std::nullopt, "x"),
            "assertion `left == right` failed\n  left: None\n right: Some(\"x\")");
  EXPECT_EQ(equality_message<std::uint64_t>(0, 500),
            "assertion `left == right` failed\n  left: 0\n right: 500");
  EXPECT_EQ(equality_message<std::optional<std::uint64_t>>(600, std::nullopt),
            "assertion `left == right` failed\n  left: Some(600)\n right: None");
  EXPECT_EQ(equality_message<std::vector<std::string>>({"a", "b"}, {}),
            "assertion `left == right` failed\n  left: [\"a\", \"b\"]\n right: []");
}

TEST(CliParseMessages, FailedResultReportCarriesKindAndMessageOnOneLine) {
  const args::Error error{args::ErrorKind::unknown_argument, "unexpected argument '--x'\nusage",
                          "vesk [COMMAND]"};
  const std::string message = cli_parse::checks::failed_result_message(error);
  EXPECT_NE(message.find(std::string(args::kind_name(error.kind))), std::string::npos) << message;
  // In the raw string, \n is a backslash and an n: the line break inside the error must arrive
  // escaped.
  EXPECT_NE(message.find(R"("unexpected argument '--x'\nusage")"), std::string::npos) << message;
  EXPECT_EQ(message.find('\n'), std::string::npos);
}

// Runs `command` through the shell; returns its exit status and standard output.
std::pair<int, std::string> run(const std::string& command) {
  std::pair<int, std::string> result{-1, ""};
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return result;
  }
  char buffer[4096];
  // Appending by count keeps short reads and zero bytes intact.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    result.second.append(buffer, n);
  }
  const int status = pclose(pipe);
  // pclose returns a wait status, which must be decoded; an end other than a normal exit yields
  // -1.
  result.first = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST(CliParseRun, DefaultRunPassesAllCases) {
  const auto [status, output] = run("'" CLI_PARSE_EXE "' 2>&1");
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output.rfind("\nrunning 43 tests\n", 0), 0u) << output;
  // The match stops before the duration, which varies between runs.
  EXPECT_NE(output.find("\ntest result: ok. 43 passed; 0 failed; 0 ignored; 0 measured; "
                        "0 filtered out; finished in "),
            std::string::npos)
      << output;
  const runner::Registry registry = cli_parse::registry();
  for (const runner::CaseDescriptor* d : registry) {
    EXPECT_NE(output.find("test " + std::string(d->name) + " ... ok\n"), std::string::npos)
        << d->name;
  }
}

}  // namespace
