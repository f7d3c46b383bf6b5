// The test-sharding protocol of build systems, driven through the environment of the built
// cli_parse and of the runner's fixture executable, as a build system drives them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

/// Variables that the run reads and a surrounding harness might have set: every child
/// starts without them and gets only what a test gives it.
constexpr const char* controlled[] = {
    "TEST_TOTAL_SHARDS", "TEST_SHARD_INDEX", "TEST_SHARD_STATUS_FILE", "XML_OUTPUT_FILE",
    "TEST_PREMATURE_EXIT_FILE", "TESTBRIDGE_TEST_ONLY", "TEST_THREADS", "TEST_NOCAPTURE",
    "TEST_UNSTABLE", "TEST_SHUFFLE", "TEST_SHUFFLE_SEED", "TEST_TIMEOUT_MS", "RUNNER_FIXTURE"};

using Env = std::map<std::string, std::string>;

/// A scratch directory of this test program, removed at the end.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::path(::testing::TempDir()) / "runner_shard_XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

 private:
  fs::path dir_;
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Process {
  pid_t pid = -1;
  std::string out_path;
  std::string err_path;
};

/// Starts `exe` with `args` in this environment less the controlled variables, plus `env`;
/// standard output and error go to files in `scratch`.
Process spawn(const Scratch& scratch, const std::string& exe, const std::vector<std::string>& args,
              const Env& env) {
  static int serial = 0;
  Process p;
  p.out_path = scratch.path("out" + std::to_string(++serial));
  p.err_path = scratch.path("err" + std::to_string(serial));
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    if (std::find(std::begin(controlled), std::end(controlled), name) == std::end(controlled)) {
      env_text.emplace_back(entry);
    }
  }
  for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> words{exe};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, p.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, p.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (::posix_spawn(&p.pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) p.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return p;
}

struct Ended {
  /// Exit status, or 128 + the signal that ended the process, or -1.
  int status = -1;
  std::string out;
  std::string err;
};

Ended wait_for(const Process& p) {
  Ended e;
  int raw = 0;
  if (p.pid > 0 && ::waitpid(p.pid, &raw, 0) == p.pid) {
    e.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
  }
  e.out = read_file(p.out_path);
  e.err = read_file(p.err_path);
  return e;
}

Ended run(const Scratch& scratch, const std::string& exe, const std::vector<std::string>& args,
          const Env& env) {
  return wait_for(spawn(scratch, exe, args, env));
}

Ended cli_parse(const Scratch& scratch, const std::vector<std::string>& args, const Env& env) {
  return run(scratch, CLI_PARSE_EXE, args, env);
}

Ended fixture(const Scratch& scratch, const std::string& suite, const std::vector<std::string>& args,
              Env env) {
  env["RUNNER_FIXTURE"] = suite;
  return run(scratch, RUNNER_FIXTURE_EXE, args, env);
}

/// Waits until `path` exists, for up to five seconds.
bool appears(const std::string& path) {
  for (int i = 0; i < 500; ++i) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

/// The names of a listing (`NAME: test` lines).
std::vector<std::string> listed(const std::string& out) {
  std::vector<std::string> names;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.ends_with(": test")) names.push_back(line.substr(0, line.size() - 6));
  }
  return names;
}

/// The names of a pretty report's result lines (`test NAME ... ok`), in report order.
std::vector<std::string> reported(const std::string& out) {
  std::vector<std::string> names;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    const auto dots = line.find(" ... ");
    if (line.starts_with("test ") && dots != std::string::npos) names.push_back(line.substr(5, dots - 5));
  }
  return names;
}

/// The `name` attributes of a JUnit document's test cases.
std::vector<std::string> junit_cases(const std::string& xml) {
  std::vector<std::string> names;
  for (std::size_t at = 0; (at = xml.find("<testcase ", at)) != std::string::npos; ++at) {
    const auto start = xml.find(" name=\"", at) + 7;
    names.push_back(xml.substr(start, xml.find('"', start) - start));
  }
  return names;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

Env shard(std::size_t total, std::size_t index) {
  return {{"TEST_TOTAL_SHARDS", std::to_string(total)}, {"TEST_SHARD_INDEX", std::to_string(index)}};
}

Env with(Env env, const Env& more) {
  for (const auto& [k, v] : more) env[k] = v;
  return env;
}

/// Whether `path` holds a well-formed document (by xmllint, where it is installed).
bool well_formed(const std::string& path) {
  if (std::system("command -v xmllint >/dev/null 2>&1") != 0) return true;
  return std::system(("xmllint --noout '" + path + "' 2>/dev/null").c_str()) == 0;
}

class Sharding : public ::testing::Test {
 protected:
  Scratch scratch_;
};

// Every split of the registry: each shard runs exactly what its listing shows, the shards
// are disjoint, they hold every case together, and their sizes differ by one at most.
TEST_F(Sharding, EveryShardCountSplitsTheRegistry) {
  const Ended all = cli_parse(scratch_, {"--list"}, {});
  const std::vector<std::string> registry = listed(all.out);
  ASSERT_EQ(registry.size(), 43u) << all.out;
  for (std::size_t total = 1; total <= 5; ++total) {
    std::vector<std::string> union_of_runs;
    for (std::size_t index = 0; index < total; ++index) {
      SCOPED_TRACE("shard " + std::to_string(index) + " of " + std::to_string(total));
      const Ended list = cli_parse(scratch_, {"--list"}, shard(total, index));
      const Ended ran = cli_parse(scratch_, {"--test-threads", "1"}, shard(total, index));
      ASSERT_EQ(ran.status, 0) << ran.out << ran.err;
      const std::vector<std::string> names = reported(ran.out);
      EXPECT_EQ(names, listed(list.out)) << "the listing shows what the shard runs";
      EXPECT_GE(names.size(), 43 / total);
      EXPECT_LE(names.size(), (43 + total - 1) / total);
      EXPECT_NE(ran.out.find("; " + std::to_string(43 - names.size()) + " filtered out;"),
                std::string::npos)
          << "the other shards' cases count as filtered out\n" << ran.out;
      union_of_runs.insert(union_of_runs.end(), names.begin(), names.end());
    }
    EXPECT_EQ(sorted(union_of_runs), sorted(registry)) << "no case lost or run twice in " << total;
  }
}

// Shards split the filtered selection (evenly), and each shard may shuffle with a seed of
// its own without losing or repeating a case; a shard left empty passes.
TEST_F(Sharding, SplitsTheSelectionBeforeTheShuffle) {
  const std::vector<std::string> live = listed(cli_parse(scratch_, {"--list", "parse_live"}, {}).out);
  ASSERT_EQ(live.size(), 15u);
  std::vector<std::string> union_of_runs;
  for (std::size_t index = 0; index < 4; ++index) {
    const Ended ran = cli_parse(
        scratch_, {"-Zunstable-options", "--shuffle-seed", std::to_string(11 * index + 3), "parse_live"},
        with(shard(4, index), {{"TEST_UNSTABLE", "1"}}));
    EXPECT_EQ(ran.status, 0) << ran.err;
    const auto names = reported(ran.out);
    EXPECT_TRUE(names.size() == 3 || names.size() == 4) << ran.out;
    union_of_runs.insert(union_of_runs.end(), names.begin(), names.end());
  }
  EXPECT_EQ(sorted(union_of_runs), sorted(live));

  for (std::size_t index = 0; index < 5; ++index) {
    const Ended ran = cli_parse(scratch_, {"--exact", "parse_send", "parse_ring"}, shard(5, index));
    EXPECT_EQ(ran.status, 0) << ran.out << ran.err;
    EXPECT_EQ(reported(ran.out).size(), index < 2 ? 1u : 0u) << ran.out;
    if (index >= 2) {
      EXPECT_NE(ran.out.find("test result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 43 filtered out"),
                std::string::npos)
          << ran.out;
    }
  }
}

// The status file says that sharding was understood: created, or its time renewed, only
// when both shard variables are set.
TEST_F(Sharding, StatusFileIsTouchedWhenBothVariablesAreSet) {
  const std::string status = scratch_.path("shard_status");
  const Ended plain = cli_parse(scratch_, {"--exact", "parse_send"}, {{"TEST_SHARD_STATUS_FILE", status}});
  EXPECT_EQ(plain.status, 0);
  EXPECT_FALSE(fs::exists(status)) << "no sharding asked for: nothing to acknowledge";

  const Ended first = cli_parse(scratch_, {"--exact", "parse_send"},
                                with(shard(2, 1), {{"TEST_SHARD_STATUS_FILE", status}}));
  EXPECT_EQ(first.status, 0) << first.err;
  ASSERT_TRUE(fs::exists(status));
  EXPECT_EQ(fs::file_size(status), 0u);

  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
  fs::last_write_time(status, old_time);
  const Ended again = cli_parse(scratch_, {"--exact", "parse_send"},
                                with(shard(2, 0), {{"TEST_SHARD_STATUS_FILE", status}}));
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_GT(fs::last_write_time(status), old_time + std::chrono::hours(23));
}

// Bad values end the run before any case, with one error line and status 101; a file the
// run cannot write does too.
TEST_F(Sharding, BadValuesEndTheRunBeforeAnyCase) {
  const std::string missing_dir = scratch_.path("no/such/dir/file");
  struct Row {
    Env env;
    std::string error;
  };
  const std::vector<Row> rows = {
      {shard(4, 4), "error: TEST_SHARD_INDEX must be less than TEST_TOTAL_SHARDS (was 4 of 4)"},
      {shard(2, 7), "error: TEST_SHARD_INDEX must be less than TEST_TOTAL_SHARDS (was 7 of 2)"},
      {shard(0, 0), "error: TEST_TOTAL_SHARDS must not be 0"},
      {{{"TEST_TOTAL_SHARDS", "four"}, {"TEST_SHARD_INDEX", "0"}},
       "error: TEST_TOTAL_SHARDS must be a number (was four)"},
      {{{"TEST_TOTAL_SHARDS", ""}, {"TEST_SHARD_INDEX", "0"}},
       "error: TEST_TOTAL_SHARDS must be a number (was )"},
      {{{"TEST_TOTAL_SHARDS", "4"}, {"TEST_SHARD_INDEX", "-1"}},
       "error: TEST_SHARD_INDEX must be a number (was -1)"},
      {{{"TEST_TOTAL_SHARDS", "4"}, {"TEST_SHARD_INDEX", " 1"}},
       "error: TEST_SHARD_INDEX must be a number (was  1)"},
      {{{"TEST_TOTAL_SHARDS", "4"}, {"TEST_SHARD_INDEX", "+1"}},
       "error: TEST_SHARD_INDEX must be a number (was +1)"},
      {{{"TEST_TOTAL_SHARDS", "+4"}, {"TEST_SHARD_INDEX", "1"}},
       "error: TEST_TOTAL_SHARDS must be a number (was +4)"},
      {{{"TEST_TOTAL_SHARDS", "99999999999999999999999"}, {"TEST_SHARD_INDEX", "1"}},
       "error: TEST_TOTAL_SHARDS must be a number (was 99999999999999999999999)"},
      {{{"TEST_TOTAL_SHARDS", "4"}},
       "error: TEST_TOTAL_SHARDS is set but TEST_SHARD_INDEX is not (sharding needs both)"},
      {{{"TEST_SHARD_INDEX", "0"}},
       "error: TEST_SHARD_INDEX is set but TEST_TOTAL_SHARDS is not (sharding needs both)"},
      {with(shard(2, 0), {{"TEST_SHARD_STATUS_FILE", missing_dir}}),
       "error: cannot write TEST_SHARD_STATUS_FILE (" + missing_dir + "): No such file or directory"},
      {{{"XML_OUTPUT_FILE", missing_dir}},
       "error: cannot write XML_OUTPUT_FILE (" + missing_dir + "): No such file or directory"},
      {{{"TEST_PREMATURE_EXIT_FILE", missing_dir}},
       "error: cannot write TEST_PREMATURE_EXIT_FILE (" + missing_dir + "): No such file or directory"},
  };
  const std::string premature = scratch_.path("premature_after_error");
  const std::string older_xml = scratch_.path("older_report.xml");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.error);
    Env env = row.env;
    env.emplace("TEST_PREMATURE_EXIT_FILE", premature);
    const bool own_xml = !row.env.contains("XML_OUTPUT_FILE");
    if (own_xml) {
      env.emplace("XML_OUTPUT_FILE", older_xml);
      std::ofstream(older_xml) << "an older run's report";
    }
    std::vector<Ended> ends{cli_parse(scratch_, {}, env)};
    // An older report left in place would be read as this run's.
    if (own_xml) {
      EXPECT_FALSE(fs::exists(older_xml)) << row.error;
    }
    // A listing writes no XML file, so it cannot fail to.
    if (own_xml) ends.push_back(cli_parse(scratch_, {"--list"}, env));
    for (const Ended& e : ends) {
      EXPECT_EQ(e.status, 101);
      EXPECT_EQ(e.out, "") << "no case ran";
      EXPECT_EQ(e.err, row.error + "\n");
    }
    EXPECT_FALSE(fs::exists(premature)) << "the runner ended normally: " << row.error;
  }
}

// The XML file holds the JUnit report of the run whatever the console's format, and of the
// shard only when sharded.
TEST_F(Sharding, XmlFileInEveryFormat) {
  const std::string xml = scratch_.path("report.xml");
  // Set but empty: no file is asked for, and the run is not failed for it.
  const Ended unnamed = fixture(scratch_, "basic", {}, {{"XML_OUTPUT_FILE", ""}});
  EXPECT_EQ(unnamed.status, 0) << unnamed.err;
  EXPECT_EQ(unnamed.err, "");
  const std::vector<std::vector<std::string>> formats = {
      {}, {"-q"}, {"-Zunstable-options", "--format=json"}, {"-Zunstable-options", "--format=junit"}};
  for (const auto& format : formats) {
    SCOPED_TRACE(format.empty() ? "pretty" : format.back());
    std::vector<std::string> args = format;
    args.push_back("parse_live");
    const Ended ran = cli_parse(scratch_, args,
                                with(shard(3, 2), {{"XML_OUTPUT_FILE", xml}, {"TEST_UNSTABLE", "1"}}));
    EXPECT_EQ(ran.status, 0) << ran.err;
    const std::string doc = read_file(xml);
    EXPECT_TRUE(doc.starts_with(R"(<?xml version="1.0" encoding="UTF-8"?><testsuites>)")) << doc;
    EXPECT_TRUE(doc.ends_with("</testsuite></testsuites>\n")) << doc;
    EXPECT_NE(doc.find(R"(failures="0" tests="5" skipped="0")"), std::string::npos) << doc;
    const std::vector<std::string> expected = listed(
        cli_parse(scratch_, {"--list", "parse_live"}, shard(3, 2)).out);
    EXPECT_EQ(sorted(junit_cases(doc)), sorted(expected));
    EXPECT_TRUE(well_formed(xml));
    // The console's JUnit report is the same document, to the byte; the others keep theirs.
    if (!format.empty() && format.back() == "--format=junit") {
      EXPECT_EQ(ran.out, doc);
    } else {
      EXPECT_EQ(ran.out.find("<testsuites>"), std::string::npos) << ran.out;
    }
    fs::remove(xml);
  }
  // A report that cannot be written fails the run that passed.
  const Ended full = cli_parse(scratch_, {"--exact", "parse_send"}, {{"XML_OUTPUT_FILE", "/dev/full"}});
  EXPECT_EQ(full.status, 101);
  EXPECT_EQ(full.err, "error: cannot write XML_OUTPUT_FILE (/dev/full): No space left on device\n");
  // A listing is no run: the file is left alone.
  const Ended list = cli_parse(scratch_, {"--list"}, {{"XML_OUTPUT_FILE", xml}});
  EXPECT_EQ(list.status, 0);
  EXPECT_FALSE(fs::exists(xml));
  // A run refused before its first case leaves no report: neither an empty file nor an older
  // one that would be read as this run's.
  struct Refusal {
    std::vector<std::string> args;
    Env env;
    std::string why;
  };
  const std::string no_dir = scratch_.path("no/such/dir/status");
  const std::vector<Refusal> refusals = {
      {{}, {{"TEST_THREADS", "0"}}, "should be a positive integer"},
      {{}, {{"TEST_TIMEOUT_MS", "soon"}}, "should be a number of milliseconds"},
      {{"--no-such-option"}, {}, "error: "},
      {{"--force-run-in-process"}, {}, "-Z unstable-options"},
      {{}, {{"TEST_TOTAL_SHARDS", "x"}, {"TEST_SHARD_INDEX", "0"}}, "TEST_TOTAL_SHARDS must be"},
      {{}, with(shard(2, 0), {{"TEST_SHARD_STATUS_FILE", no_dir}}), "TEST_SHARD_STATUS_FILE"},
      {{}, {{"TEST_PREMATURE_EXIT_FILE", no_dir}}, "TEST_PREMATURE_EXIT_FILE"}};
  for (const Refusal& refused : refusals) {
    SCOPED_TRACE(refused.why);
    std::ofstream(xml) << "<older/>";
    const Ended e = cli_parse(scratch_, refused.args, with(refused.env, {{"XML_OUTPUT_FILE", xml}}));
    EXPECT_EQ(e.status, 101);
    EXPECT_NE(e.err.find(refused.why), std::string::npos) << e.err;
    EXPECT_FALSE(fs::exists(xml)) << e.err;
  }
}

// In one process a case that ends the process ends the run: no document can be written, so
// none is left (not even an empty one), and the build system writes its own.
TEST_F(Sharding, NoXmlFileWhenACaseEndsTheProcessItRunsIn) {
  const std::string xml = scratch_.path("in_process.xml");
  for (const std::string suite : {"fault_abort", "fault_exit0", "fault_underscore_exit3"}) {
    SCOPED_TRACE(suite);
    std::ofstream(xml) << "<older/>";
    const Ended ran = fixture(scratch_, suite,
                              {"-Zunstable-options", "--force-run-in-process", "--test-threads", "1"},
                              {{"XML_OUTPUT_FILE", xml}, {"TEST_UNSTABLE", "1"}});
    EXPECT_NE(ran.status, 0) << ran.out << ran.err;
    EXPECT_FALSE(fs::exists(xml)) << read_file(xml);
  }
  // A run that ends well in one process writes the whole document.
  const Ended passed = fixture(scratch_, "basic", {"-Zunstable-options", "--force-run-in-process"},
                               {{"XML_OUTPUT_FILE", xml}, {"TEST_UNSTABLE", "1"}});
  EXPECT_EQ(passed.status, 0) << passed.err;
  EXPECT_TRUE(read_file(xml).ends_with("</testsuite></testsuites>\n")) << read_file(xml);
}

// A case that crashes its worker process, or ends it, fails in the XML file like any failed
// case, and the document is whole; so it is after SIGINT.
TEST_F(Sharding, XmlFileIsWholeAfterACrashAndAnInterruption) {
  const std::string xml = scratch_.path("crash.xml");
  for (const std::string suite : {"crash", "fault_segv", "fault_exit0"}) {
    SCOPED_TRACE(suite);
    const Ended ran = fixture(scratch_, suite, {}, {{"XML_OUTPUT_FILE", xml}});
    EXPECT_EQ(ran.status, 101) << ran.out << ran.err;
    const std::string doc = read_file(xml);
    EXPECT_TRUE(doc.ends_with("</testsuite></testsuites>\n")) << doc;
    EXPECT_TRUE(well_formed(xml)) << doc;
    const bool four = suite != "crash";
    EXPECT_NE(doc.find(four ? R"(failures="2" tests="4")" : R"(failures="1" tests="2")"),
              std::string::npos)
        << doc;
    EXPECT_EQ(junit_cases(doc).size(), four ? 4u : 2u) << doc;
    // The faulty case's own entry fails with the fault line (a sanitizer ends the process
    // its own way, hence no signal number here).
    const std::string faulty = suite == "crash" ? "dereferences_null" : "faulty_" + suite.substr(6);
    const auto entry = doc.find(R"(name=")" + faulty + '"');
    ASSERT_NE(entry, std::string::npos) << doc;
    const std::string own = doc.substr(entry, doc.find("</testcase>", entry) - entry);
    EXPECT_NE(own.find("<failure"), std::string::npos) << own;
    EXPECT_NE(own.find("its worker process with"), std::string::npos) << own;
  }

  const std::string premature = scratch_.path("premature_interrupted");
  const Process p = spawn(scratch_, RUNNER_FIXTURE_EXE, {"--test-threads", "2"},
                          {{"RUNNER_FIXTURE", "sleepy"}, {"XML_OUTPUT_FILE", xml},
                           {"TEST_PREMATURE_EXIT_FILE", premature}});
  ASSERT_TRUE(appears(premature));
  std::this_thread::sleep_for(1s);  // into the cases that sleep for 30 s
  ::kill(p.pid, SIGINT);
  const Ended stopped = wait_for(p);
  EXPECT_EQ(stopped.status, 101) << stopped.out << stopped.err;
  const std::string doc = read_file(xml);
  EXPECT_TRUE(doc.ends_with("</testsuite></testsuites>\n")) << doc;
  EXPECT_TRUE(well_formed(xml)) << doc;
  EXPECT_NE(doc.find("interrupted by signal 2 (SIGINT"), std::string::npos) << doc;
  EXPECT_NE(doc.find(R"(<testcase classname="integration" name="alpha")"), std::string::npos) << doc;
  EXPECT_FALSE(fs::exists(premature)) << "an interrupted run still ends through the runner";
}

// The premature-exit file exists while the run is on, and is gone after a normal end with 0
// or 101; a runner killed outright, or a case that ends the runner's own process, leaves it.
TEST_F(Sharding, PrematureExitFileShowsAnEarlyEnd) {
  const std::string mark = scratch_.path("premature");
  const Env env{{"TEST_PREMATURE_EXIT_FILE", mark}};
  for (const std::string suite : {"basic", "failing"}) {
    const Ended ended = fixture(scratch_, suite, {}, env);
    EXPECT_EQ(ended.status, suite == "basic" ? 0 : 101) << ended.out << ended.err;
    EXPECT_FALSE(fs::exists(mark)) << suite;
  }
  EXPECT_EQ(cli_parse(scratch_, {"--list"}, env).status, 0);
  EXPECT_FALSE(fs::exists(mark));

  const Process p = spawn(scratch_, RUNNER_FIXTURE_EXE, {}, with(env, {{"RUNNER_FIXTURE", "sleepy"}}));
  ASSERT_TRUE(appears(mark));
  ::kill(p.pid, SIGKILL);
  EXPECT_EQ(wait_for(p).status, 128 + SIGKILL);
  EXPECT_TRUE(fs::exists(mark)) << "killed runner: the build system must see the early end";
  fs::remove(mark);

  // In the runner's own process, a case that exits ends the run there and then (with 101):
  // the mark stays, the run did not finish. An older mark with content is made empty: what
  // it held was another run's.
  std::ofstream(mark) << "left by an earlier run\n";
  const Ended exited = fixture(scratch_, "fault_exit0",
                               {"-Zunstable-options", "--force-run-in-process", "--test-threads", "1"},
                               with(env, {{"TEST_UNSTABLE", "1"}}));
  EXPECT_EQ(exited.status, 101) << exited.out << exited.err;
  EXPECT_TRUE(fs::exists(mark));
  EXPECT_EQ(read_file(mark), "");
  fs::remove(mark);

  // A mark that cannot be made (a link into a missing directory) is reported, and the
  // runner removes nothing it did not make.
  const std::string link = scratch_.path("premature_link");
  fs::create_symlink(scratch_.path("no_such_dir") + "/mark", link);
  const Ended refused = cli_parse(scratch_, {}, {{"TEST_PREMATURE_EXIT_FILE", link}});
  EXPECT_EQ(refused.status, 101);
  EXPECT_EQ(refused.err, "error: cannot write TEST_PREMATURE_EXIT_FILE (" + link +
                             "): No such file or directory\n");
  EXPECT_TRUE(fs::is_symlink(link)) << "removed by the runner";
  fs::remove(link);
}

// The build system's filter narrows the selection as a filter of the command line would
// match (substring, or whole name with --exact); with filters on the command line too, a
// case must match both.
TEST_F(Sharding, BridgeFilterNarrowsTheSelection) {
  struct Row {
    std::string bridge;
    std::vector<std::string> args;
    /// Unset: the listing of `args` with the bridge value as one more command-line filter.
    std::optional<std::vector<std::string>> expected;
  };
  const std::vector<Row> rows = {
      {"parse_live", {}, std::nullopt},
      {"", {}, std::nullopt},
      {"parse_live", {"stop"}, std::vector<std::string>{"parse_live_stop", "parse_live_stop_all"}},
      {"parse_send", {"--exact"}, std::vector<std::string>{"parse_send"}},
      {"parse_send", {"--exact", "parse_ring"}, std::vector<std::string>{}},
      {"parse_send", {"--skip", "deferred"},
       std::vector<std::string>{"parse_send", "parse_send_with_reply_to", "parse_send_without_from"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("TESTBRIDGE_TEST_ONLY=" + row.bridge);
    std::vector<std::string> expected;
    if (row.expected) {
      expected = *row.expected;
    } else {
      std::vector<std::string> args{"--list"};
      args.insert(args.end(), row.args.begin(), row.args.end());
      if (!row.bridge.empty()) args.push_back(row.bridge);
      expected = listed(cli_parse(scratch_, args, {}).out);
      ASSERT_EQ(expected.size(), row.bridge.empty() ? 43u : 15u);
    }
    std::vector<std::string> args{"--test-threads", "1"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const Ended ran = cli_parse(scratch_, args, {{"TESTBRIDGE_TEST_ONLY", row.bridge}});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(reported(ran.out), expected) << ran.out;
    args.push_back("--list");
    EXPECT_EQ(listed(cli_parse(scratch_, args, {{"TESTBRIDGE_TEST_ONLY", row.bridge}}).out), expected);
  }
}

}  // namespace
