// The built cli_parse under the runner's options: what a user at the console sees.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Starts the built program through a shell and compares its exit status, standard output and
// standard error with fixed texts. Every test goes through run, which fills an Outcome; lines and
// summary_line then cut the output into parts that do not vary between runs. The expected numbers
// rest on the 43 cases registered in the program, 15 of them matching parse_live, so adding or
// removing a case changes many rows together.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

/// Runs cli_parse with `args` (shell words) and `env` assignments; nothing runs in a shell
/// but the fixed command line built here.
Outcome run(const std::string& args, const std::string& env = "") {
  // A pipe from popen carries only standard output, so standard error goes through a file. The
  // process id keeps test processes running side by side apart; calls within one process follow
  // each other and can reuse the name.
  const auto err_path = std::filesystem::path(::testing::TempDir()) /
                        ("runner_cli_err_" + std::to_string(::getpid()));
  // The three variables are unset first, so that the caller's environment cannot alter a result,
  // and env may then set them again. Because args is pasted in unquoted, it can hold a pipe or a
  // redirection; after a pipe, the 2> and the exit status belong to the last command, while env
  // reaches only cli_parse.
  const std::string command = "env -u TEST_THREADS -u TEST_NOCAPTURE -u TEST_UNSTABLE " + env +
                              " '" CLI_PARSE_EXE "' " + args + " 2>'" + err_path.string() + "'";
  Outcome o;
  FILE* pipe = ::popen(command.c_str(), "r");
  // The status stays -1, which no test expects.
  if (pipe == nullptr) return o;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) o.out.append(buffer, n);
  // Waits for the shell to end, so this has to come before the error file is read.
  const int raw = ::pclose(pipe);
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream in(err_path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  o.err = s.str();
  std::filesystem::remove(err_path);
  return o;
}

// A final newline adds no entry, but a blank line does: "a\n\n" gives "a" and "".
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string summary_line(const std::string& out) {
  for (const auto& line : lines(out)) {
    // rfind with position 0 tries only the start of the line, which makes it a prefix test. The
    // text from "; finished in" on is cut off because the time differs from run to run.
    if (line.rfind("test result: ", 0) == 0) return line.substr(0, line.find("; finished in"));
  }
  return "(no summary)";
}

TEST(RunnerCli, ListWritesEveryCaseAndTheCounts) {
  const Outcome o = run("--list");
  EXPECT_EQ(o.status, 0);
  const auto l = lines(o.out);
  // 43 cases, a blank line and the counts make 45, so the last case is at index 42.
  ASSERT_EQ(l.size(), 45u);
  EXPECT_EQ(l.front(), "parse_ask_alias: test");
  EXPECT_EQ(l[42], "reject_unknown_subcommand: test");
  EXPECT_EQ(l[43], "");
  EXPECT_EQ(l[44], "43 tests, 0 benchmarks");

  const Outcome terse = run("--list -q parse_live");
  EXPECT_EQ(terse.status, 0);
  EXPECT_EQ(lines(terse.out).size(), 15u) << "the terse listing has no counts";
}

TEST(RunnerCli, SelectionShowsInHeaderAndSummary) {
  struct Row {
    std::string args;
    std::string header;
    std::string summary;
  };
  // Cases run and cases filtered out add up to 43 in every row, as in 15 + 28. A plain filter
  // matches part of a name, so parse_live_list selects two cases and only --exact narrows it to
  // one. With --bench alone the tests are still counted in the header but end up ignored.
  const std::vector<Row> rows = {
      {"parse_live", "running 15 tests",
       "test result: ok. 15 passed; 0 failed; 0 ignored; 0 measured; 28 filtered out"},
      {"--skip parse_live", "running 28 tests",
       "test result: ok. 28 passed; 0 failed; 0 ignored; 0 measured; 15 filtered out"},
      {"parse_live_list", "running 2 tests",
       "test result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 41 filtered out"},
      {"--exact parse_live_list", "running 1 test",
       "test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 42 filtered out"},
      {"no_such_case", "running 0 tests",
       "test result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 43 filtered out"},
      {"--ignored", "running 0 tests",
       "test result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 43 filtered out"},
      {"--bench", "running 43 tests",
       "test result: ok. 0 passed; 0 failed; 43 ignored; 0 measured; 0 filtered out"},
      {"--bench --test", "running 43 tests",
       "test result: ok. 43 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out"},
  };
  for (const auto& row : rows) {
    const Outcome o = run(row.args);
    EXPECT_EQ(o.status, 0) << row.args;
    const auto l = lines(o.out);
    // Keeps l[1] in range; the header is the second line of the output.
    ASSERT_GE(l.size(), 2u) << row.args;
    EXPECT_EQ(l[1], row.header) << row.args;
    EXPECT_EQ(summary_line(o.out), row.summary) << row.args;
  }
}

TEST(RunnerCli, QuietShowOutputAndOneThread) {
  const Outcome quiet = run("-q");
  EXPECT_EQ(quiet.status, 0);
  const auto q = lines(quiet.out);
  // The five are the line before the header, the header, one row of dots, the summary and a
  // closing blank line.
  ASSERT_EQ(q.size(), 5u) << quiet.out;
  EXPECT_EQ(q[1], "running 43 tests");
  EXPECT_EQ(q[2], std::string(43, '.'));
  EXPECT_EQ(q[3].rfind("test result: ok. 43 passed;", 0), 0u);
  EXPECT_EQ(q[4], "");

  const Outcome shown = run("--show-output --test-threads 1");
  EXPECT_EQ(shown.status, 0);
  const auto s = lines(shown.out);
  EXPECT_EQ(std::count(s.begin(), s.end(), "successes:"), 2);
  EXPECT_EQ(shown.out.find("---- "), std::string::npos) << "no case writes output";
  // The heading occurs twice and the names follow the last one. Searching backwards finds it, and
  // base() of that reverse iterator points one element further on, at the first name.
  const auto second = std::find(s.rbegin(), s.rend(), "successes:").base();
  // Guards the access to second[42] below.
  ASSERT_GE(s.end() - second, 43);
  EXPECT_EQ(*second, "    parse_ask_alias");
  EXPECT_EQ(second[42], "    reject_unknown_subcommand");
  // One worker: every per-case line, in registry order (the listing's).
  std::vector<std::string> expected;
  for (const auto& entry : lines(run("--list").out)) {
    if (entry.ends_with(": test")) {
      // Six characters are the length of ": test", so "parse_ask_alias: test" becomes "test
      // parse_ask_alias ... ok".
      expected.push_back("test " + entry.substr(0, entry.size() - 6) + " ... ok");
    }
  }
  ASSERT_EQ(expected.size(), 43u);
  // Skips the two lines up to the header and takes the next 43, hence 2 to 45.
  EXPECT_EQ(std::vector<std::string>(s.begin() + 2, s.begin() + 45), expected);
}

TEST(RunnerCli, RefusalsGoToStandardErrorWithStatus101) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"--test-threads 0", "error: argument for --test-threads must not be 0\n"},
      {"--list --list", "error: Option 'list' given more than once\n"},
      {"--format json",
       "error: The \"json\" format is only accepted with experimental options enabled "
       "(-Z unstable-options)\n"},
      {"--no-such-option", "error: Unrecognized option: 'no-such-option'\n"},
  };
  // Both streams are compared whole, so an extra line on either one fails the row.
  for (const auto& [args, message] : rows) {
    const Outcome o = run(args);
    EXPECT_EQ(o.status, 101) << args;
    EXPECT_EQ(o.err, message) << args;
    EXPECT_EQ(o.out, "") << "nothing runs: " << args;
  }
}

TEST(RunnerCli, HelpAndLogFile) {
  const Outcome help = run("--help parse_live");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: " CLI_PARSE_EXE " [OPTIONS] [FILTERS...]\n\nOptions:\n", 0), 0u);
  EXPECT_EQ(help.out.find("\nrunning "), std::string::npos) << "nothing runs";

  const auto log = std::filesystem::path(::testing::TempDir()) /
                   ("runner_cli_log_" + std::to_string(::getpid()));
  const Outcome o = run("--logfile '" + log.string() + "' --exact parse_send parse_ring");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out.rfind("warning: `--logfile` is deprecated\nrunning 2 tests\n", 0), 0u) << o.out;
  std::ifstream in(log);
  std::vector<std::string> logged;
  for (std::string line; std::getline(in, line);) logged.push_back(line);
  // Without --test-threads 1 the two cases may finish in either order, so the log is sorted before
  // comparing.
  std::sort(logged.begin(), logged.end());
  EXPECT_EQ(logged, (std::vector<std::string>{"ok parse_ring", "ok parse_send"}));

  // Started with standard output closed, the log file cannot take its place: the report
  // fails to be written, so no case starts, and none of the report lands in the log.
  const Outcome closed = run("--logfile '" + log.string() + "' --exact parse_send >&-");
  EXPECT_EQ(closed.status, 101);
  EXPECT_EQ(closed.err, "error: io error when listing tests: Bad file descriptor\n");
  std::ifstream closed_log(log);
  std::stringstream logged_then;
  logged_then << closed_log.rdbuf();
  EXPECT_EQ(logged_then.str(), "");

  // The warning ends its line before a listing; with a machine format it goes to standard
  // error, so that standard output stays one valid document.
  const std::string logged_to = "--logfile '" + log.string() + "' ";
  const Outcome listed = run(logged_to + "--list --exact parse_setup");
  EXPECT_EQ(listed.out.rfind("warning: `--logfile` is deprecated\nparse_setup: test\n", 0), 0u)
      << listed.out;
  for (const std::string format : {"json", "junit"}) {
    // run unsets TEST_UNSTABLE, so it is passed again here along with the -Z option.
    const Outcome machine = run(logged_to + "-Z unstable-options --format " + format +
                                    " --exact parse_setup", "TEST_UNSTABLE=1");
    EXPECT_EQ(machine.status, 0) << format;
    EXPECT_EQ(machine.err, "warning: `--logfile` is deprecated\n") << format;
    // Starting with the format's own first characters shows that no warning was put in front.
    EXPECT_EQ(machine.out.rfind(format == "json" ? "{ " : "<?xml", 0), 0u) << machine.out;
  }
  std::filesystem::remove(log);
}

TEST(RunnerCli, MachineFormatsParseWithRealConsumers) {
  // A missing tool skips the test instead of failing it.
  if (std::system("command -v xmllint >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint missing";
  if (std::system("/usr/bin/python3 -c 'import json' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3 missing";
  }
  const std::string gate = "TEST_UNSTABLE=1";
  // The status checked is that of xmllint, which is not zero when the document is malformed.
  const Outcome junit = run("-Z unstable-options --format junit | xmllint --noout -", gate);
  EXPECT_EQ(junit.status, 0) << junit.err;
  // Each line must parse as a JSON value of its own, or Python ends with an error. It prints the
  // number of lines and the passed count of the last: 1 + 15 + 15 + 1 = 32, and 15.
  const Outcome json = run(
      "-Z unstable-options --format json parse_live | /usr/bin/python3 -c "
      "'import json,sys; r=[json.loads(l) for l in sys.stdin]; print(len(r), r[-1][\"passed\"])'",
      gate);
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, "32 15\n") << "start, 15 starts, 15 results, end";
}

TEST(RunnerCli, JUnitCarriesMeasuredCaseTimes) {
  const Outcome o = run("-Z unstable-options --format junit --exact parse_setup", "TEST_UNSTABLE=1");
  ASSERT_EQ(o.status, 0) << o.err;
  const auto at = o.out.find("name=\"parse_setup\" time=\"");
  ASSERT_NE(at, std::string::npos) << o.out;
  // 25 is the length of the text searched for above, so the value starts right after its opening
  // quote and runs to the next one.
  const std::string time = o.out.substr(at + 25, o.out.find('"', at + 25) - (at + 25));
  EXPECT_GT(std::stod(time), 0.0) << "a parse takes measurable time, so 0 means unmeasured";
}

}  // namespace
