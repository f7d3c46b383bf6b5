// Suites written with RUNNER_CASE and linked with the ready main, run as programs: the
// registry's order and positions, the marks, the outcomes, no cases.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "run_command.hpp"

namespace {

/// Runs `exe` with `args` in an environment of its own; standard error joins the output.
std::pair<std::string, int> run(const std::string& exe, const std::string& args,
                                const std::string& env = "") {
  // The empty environment of env -i means the program sees only the variables given in `env`,
  // whatever the test itself was started with. The pieces are joined unquoted, so a value holding
  // spaces would fall apart into several words.
  const auto [out, status] = run_command("env -i " + env + " " + exe + " " + args + " 2>&1");
  // A program ended by a signal yields -1, which no test here expects, so a crash cannot pass for
  // an exit status.
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// This output format is an unstable option, and both callers pair it with TEST_UNSTABLE=1 in the
// environment given to run().
std::string json(const std::string& args) {
  return "-Z unstable-options --format json " + args;
}

/// The line of `source` (relative to the project) that holds `text`; 0 when none does.
std::uint32_t line_of(const std::string& source, const std::string& text) {
  std::ifstream in(std::string(CLI_PARSE_SOURCE_DIR) + "/" + source);
  std::string line;
  // Counting starts at 1, as editors and __LINE__ do, which leaves 0 free to mean "not found". A
  // file that cannot be opened yields no lines and so gives 0 too.
  for (std::uint32_t number = 1; std::getline(in, line); ++number) {
    if (line.find(text) != std::string::npos) return number;
  }
  return 0;
}

/// The JSON line of `name`'s result (a result line names the case before its event).
std::string result_line(const std::string& output, const std::string& name) {
  // The quote that closes the name is part of the key, so a name that is only the beginning of a
  // longer one does not match the longer one's line.
  const std::string key = "{ \"type\": \"test\", \"name\": \"" + name + "\", \"event\": ";
  const std::size_t at = output.find(key);
  if (at == std::string::npos) return "";
  // When no newline follows, find gives npos and the length becomes larger than what is left;
  // substr then stops at the end of the output.
  return output.substr(at, output.find('\n', at) - at);
}

std::vector<std::string> listed_names(const std::string& listing) {
  std::vector<std::string> names;
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) {
    // Six is the length of ": test". "zeta_passes: test" has 17 characters and leaves the first
    // 11; asking for more than six refuses a line with an empty name. Other lines of the listing
    // are passed over.
    if (line.size() > 6 && line.ends_with(": test")) names.push_back(line.substr(0, line.size() - 6));
  }
  return names;
}

// What the registry must hold for one case. The message is "" both for a case that is not ignored
// and for one ignored without a reason.
struct Written {
  const char* name;
  const char* file;
  bool ignored;
  const char* ignore_message;
};

// Every case of the fixture in the order of its statements, file by file: the registry's.
const Written fixture_cases[] = {
    {"zeta_passes", "tests/suite_fixture.cpp", false, ""},
    {"beta_compares", "tests/suite_fixture.cpp", false, ""},
    {"delta_ignored", "tests/suite_fixture.cpp", true, "waits for a fix"},
    {"alpha_writes", "tests/suite_fixture.cpp", false, ""},
    {"gamma_expected", "tests/suite_fixture.cpp", false, ""},
    {"kappa_expected_passes", "tests/suite_fixture.cpp", false, ""},
    {"iota_expected_other", "tests/suite_fixture.cpp", false, ""},
    {"theta_ignored_plain", "tests/suite_fixture.cpp", true, ""},
    {"omega_throws", "tests/suite_fixture_more.cpp", false, ""},
    {"epsilon_checks", "tests/suite_fixture_more.cpp", false, ""},
    {"eta_in_namespace", "tests/suite_fixture_more.cpp", false, ""},
    {"aardvark_first", "tests/suite_fixture_more.cpp", false, ""},
};

TEST(RunnerSuite, ListsTheCasesInTheOrderOfTheirStatementsFileByFile) {
  const auto [out, status] = run(SUITE_FIXTURE_EXE, "--list");
  ASSERT_EQ(status, 0) << out;
  // Whole vectors are compared, so a missing, extra or swapped case fails. Sorting by name would
  // show at once: aardvark_first stands last here.
  std::vector<std::string> expected;
  for (const Written& c : fixture_cases) expected.emplace_back(c.name);
  EXPECT_EQ(listed_names(out), expected) << out;
}

TEST(RunnerSuite, EachCaseCarriesItsStatementsPositionAndMarks) {
  const auto [out, status] = run(SUITE_FIXTURE_EXE, json("--list"), "TEST_UNSTABLE=1");
  ASSERT_EQ(status, 0) << out;
  for (const Written& c : fixture_cases) {
    // The statement's line, whether marks follow the name or not (the other search finds none).
    const std::uint32_t line = line_of(c.file, std::string("RUNNER_CASE(") + c.name + ",") +
                               line_of(c.file, std::string("RUNNER_CASE(") + c.name + ")");
    // Zero means that neither spelling was found in the source, so the test stops before it
    // compares a position that was never looked up.
    ASSERT_NE(line, 0u) << c.name;
    const std::string expected = std::string("\"name\": \"") + c.name + "\", \"ignore\": " +
                                 (c.ignored ? "true" : "false") + ", \"ignore_message\": \"" +
                                 c.ignore_message + "\", \"source_path\": \"" + c.file +
                                 "\", \"start_line\": " + std::to_string(line) + ",";
    EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
  }
}

/// The file of a fixture case.
std::string file_of(const std::string& name) {
  const auto found = std::find_if(std::begin(fixture_cases), std::end(fixture_cases),
                                  [&](const Written& c) { return c.name == name; });
  // A name that is not in the table gives "", not an error.
  return found == std::end(fixture_cases) ? "" : found->file;
}

// What one case's result line must contain. An empty `text` is found in any line, so such a row
// checks the event alone.
struct Outcome {
  const char* name;
  const char* event;
  /// Text of the result line (JSON-escaped), and the source text whose line the failure
  /// position must name ("" for none).
  const char* text;
  const char* failed_at;
};

TEST(RunnerSuite, RunsEveryCaseToTheOutcomeOfItsBodyAndMarks) {
  // Rows are looked up by name, so their order does not matter. A failed check is placed at its
  // own call, while omega_throws is placed at its RUNNER_CASE statement. gamma_expected passes
  // because its failure text holds "left: 1"; iota_expected_other fails because its text does not
  // hold what was expected.
  const Outcome outcomes[] = {
      {"aardvark_first", "ok", "", ""},
      {"alpha_writes", "ok", "", ""},
      {"beta_compares", "failed", "assertion `left == right` failed\\n  left: 6\\n right: 7\\n",
       "runner::check_eq(6, 7)"},
      {"delta_ignored", "ignored", "\"message\": \"waits for a fix\"", ""},
      {"epsilon_checks", "failed", "assertion failed: one is not above two\\n",
       "runner::check(1 > 2"},
      {"eta_in_namespace", "ok", "", ""},
      {"gamma_expected", "ok", "", ""},
      {"iota_expected_other", "failed", "its message lacks the expected text", ""},
      {"kappa_expected_passes", "failed", "the case passed but was marked as expected to fail",
       ""},
      {"omega_throws", "failed", "omega's own error", "RUNNER_CASE(omega_throws)"},
      {"theta_ignored_plain", "ignored", "", ""},
      {"zeta_passes", "ok", "", ""},
  };
  const auto [out, status] =
      run(SUITE_FIXTURE_EXE, json("--test-threads 1"), "TEST_UNSTABLE=1");
  // The fixture holds failing cases on purpose, and a run with a failure ends with 101.
  EXPECT_EQ(status, 101) << out;
  // The totals are counted from the table, so a new row changes the expected summary too. As it
  // stands they come to 5 passed, 5 failed and 2 ignored, the 12 cases of fixture_cases.
  std::size_t passed = 0, failed = 0, ignored = 0;
  for (const Outcome& o : outcomes) {
    const std::string event = o.event;
    (event == "ok" ? passed : event == "failed" ? failed : ignored) += 1;
    // A case without a result line gives "" here, and the search for its event then fails under
    // the case's name.
    const std::string line = result_line(out, o.name);
    EXPECT_NE(line.find(std::string("\"event\": \"") + o.event + "\""), std::string::npos)
        << o.name << ": " << line;
    EXPECT_NE(line.find(o.text), std::string::npos) << o.name << ": " << line;
    if (*o.failed_at != '\0') {
      const std::string file = file_of(o.name);
      const std::string at =
          "failed at " + file + ":" + std::to_string(line_of(file, o.failed_at)) + ":";
      EXPECT_NE(line.find(at), std::string::npos) << o.name << ": " << at << "\n" << line;
    }
  }
  const std::string summary = "\"passed\": " + std::to_string(passed) + ", \"failed\": " +
                              std::to_string(failed) + ", \"ignored\": " + std::to_string(ignored);
  EXPECT_NE(out.find(summary), std::string::npos) << summary << "\n" << out;
}

TEST(RunnerSuite, ShowsWhatAPassingCaseWrote) {
  // Only the named case runs, so the status is 0 although other cases of the fixture fail.
  const auto [out, status] = run(SUITE_FIXTURE_EXE, "--exact alpha_writes --show-output");
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("---- alpha_writes stdout ----\nalpha was here\n"), std::string::npos) << out;
}

TEST(RunnerSuite, OneWorkerStartsTheCasesInRegistryOrder) {
  const auto [out, status] = run(SUITE_FIXTURE_EXE, "--test-threads 1");
  EXPECT_EQ(status, 101) << out;
  std::size_t last = 0;
  for (const Written& c : fixture_cases) {
    // The newline and the space around the name tie the match to the start of a line and to the
    // whole name. Ignored cases are in the table too, so they must be reported in their place.
    // Each position must lie beyond the one before, and the first beyond 0.
    const std::size_t at = out.find(std::string("\ntest ") + c.name + " ");
    ASSERT_NE(at, std::string::npos) << c.name << "\n" << out;
    EXPECT_GT(at, last) << c.name << " out of order\n" << out;
    last = at;
  }
}

TEST(RunnerSuite, AProgramWithoutCasesRunsNone) {
  const auto [listing, listed] = run(SUITE_EMPTY_EXE, "--list");
  EXPECT_EQ(listed, 0) << listing;
  // The listing must be wholly empty, without even a count, while the plain run below does print
  // its count and succeeds: having no cases is not a failure.
  EXPECT_EQ(listing, "");
  const auto [out, status] = run(SUITE_EMPTY_EXE, "");
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("running 0 tests\n"), std::string::npos) << out;
}

}  // namespace
