#pragma once
// The runner's option table, in the order the help lists it.

#include <string_view>

namespace runner {

/// One option of the command line.
struct OptionSpec {
  std::string_view long_name;   // empty: short name only
  char short_name = 0;          // 0: long name only
  std::string_view placeholder; // empty: a flag
  bool multi = false;           // may be given more than once
  bool experimental = false;    // needs -Z unstable-options; listed apart by the help
  bool hidden = false;          // accepted but not listed by the help
  std::string_view help;
};

/// Continuation lines of multi-line help texts start with this.
#define RUNNER_HELP_BREAK "\n            "

inline constexpr OptionSpec option_table[] = {
    {"include-ignored", 0, "", false, false, false, "Run ignored and not ignored tests"},
    {"ignored", 0, "", false, false, false, "Run only ignored tests"},
    {"force-run-in-process", 0, "", false, true, false,
     "Forces cases to run inside the runner's own process, as builds that abort on failure do"},
    {"exclude-expected-failures", 0, "", false, true, false,
     "Leaves out cases marked as expected to fail"},
    {"test", 0, "", false, false, false, "Run tests and not benchmarks"},
    {"bench", 0, "", false, false, false, "Run benchmarks instead of tests"},
    {"list", 0, "", false, false, false, "List all tests and benchmarks"},
    {"fail-fast", 0, "", false, true, false, "Don't start new tests after the first failure"},
    {"help", 'h', "", false, false, false, "Display this message"},
    {"logfile", 0, "PATH", false, false, false, "Write logs to the specified file (deprecated)"},
    {"no-capture", 0, "", false, false, false,
     "don't capture stdout/stderr of each task, allow printing directly"},
    {"nocapture", 0, "", false, false, true, ""},
    {"test-threads", 0, "n_threads", false, false, false,
     "Number of threads used for running tests in parallel"},
    {"skip", 0, "FILTER", true, false, false,
     "Skip tests whose names contain FILTER (this flag can be used multiple times)"},
    {"quiet", 'q', "", false, false, false,
     "Display one character per test instead of one line. Alias to --format=terse"},
    {"exact", 0, "", false, false, false, "Exactly match filters rather than by substring"},
    {"color", 0, "auto|always|never", false, false, false,
     "Configure coloring of output:" RUNNER_HELP_BREAK
     "auto   = colorize if stdout is a terminal and output is captured (default);" RUNNER_HELP_BREAK
     "always = always colorize output;" RUNNER_HELP_BREAK "never  = never colorize output;"},
    {"format", 0, "pretty|terse|json|junit", false, false, false,
     "Configure formatting of output:" RUNNER_HELP_BREAK
     "pretty = Print verbose output;" RUNNER_HELP_BREAK
     "terse  = Display one character per test;" RUNNER_HELP_BREAK
     "json   = Output JSON lines, one event per line (experimental);" RUNNER_HELP_BREAK
     "junit  = Output a JUnit document (experimental)"},
    {"show-output", 0, "", false, false, false, "Show captured stdout of successful tests"},
    {"", 'Z', "unstable-options", false, false, false,
     "Enables experimental flags and options (with TEST_UNSTABLE=1 in the environment):"
     RUNNER_HELP_BREAK "unstable-options = Allow use of experimental features"},
    {"report-time", 0, "", false, true, false,
     "Shows the execution time of each test. The time is coloured by thresholds" RUNNER_HELP_BREAK
     "taken from the environment variables TEST_TIME_WARN_MS (warning) and" RUNNER_HELP_BREAK
     "TEST_TIME_CRITICAL_MS (critical), both in milliseconds." RUNNER_HELP_BREAK
     "Not available with --format=terse"},
    {"ensure-time", 0, "", false, true, false,
     "Treats a test that runs longer than its time limit as failed. The limits" RUNNER_HELP_BREAK
     "come from the same environment variables TEST_TIME_WARN_MS and" RUNNER_HELP_BREAK
     "TEST_TIME_CRITICAL_MS (milliseconds); beyond the critical time a test fails"},
    {"shuffle", 0, "", false, true, false, "Run tests in random order"},
    {"shuffle-seed", 0, "SEED", false, true, false,
     "Run tests in random order; seed the random number generator with SEED"},
};

#undef RUNNER_HELP_BREAK

}  // namespace runner
