#pragma once
// The runner's option table, in the order the help lists it. The order is also the order
// in which the experimental gate names a refused option, so moving a row is visible.

#include <cstddef>
#include <iterator>
#include <optional>
#include <string_view>

namespace runner {

/// Names the rows of the option table; row i is the option whose id is i.
enum class OptionId {
  include_ignored,
  ignored,
  force_run_in_process,
  exclude_expected_failures,
  test,
  bench,
  list,
  fail_fast,
  help,
  logfile,
  no_capture,
  nocapture,
  test_threads,
  skip,
  quiet,
  exact,
  color,
  format,
  show_output,
  unstable,  // -Z
  report_time,
  ensure_time,
  shuffle,
  shuffle_seed,
};

/// How many options the table has: one row per id.
inline constexpr std::size_t option_count = static_cast<std::size_t>(OptionId::shuffle_seed) + 1;

/// One option of the command line. Rows name their fields, so that a row reads alone.
struct OptionSpec {
  OptionId id;
  std::string_view long_name = {};    // empty: short name only
  char short_name = 0;                // 0: long name only
  std::string_view placeholder = {};  // empty: a flag
  bool multi = false;                 // may be given more than once
  bool experimental = false;          // needs -Z unstable-options
  bool hidden = false;                // accepted but not listed by the help
  std::string_view help = {};
};

/// Continuation lines of multi-line help texts start with this.
#define RUNNER_HELP_BREAK "\n            "

inline constexpr OptionSpec option_table[] = {
    {.id = OptionId::include_ignored, .long_name = "include-ignored",
     .help = "Run ignored and not ignored tests"},
    {.id = OptionId::ignored, .long_name = "ignored", .help = "Run only ignored tests"},
    {.id = OptionId::force_run_in_process, .long_name = "force-run-in-process",
     .experimental = true,
     .help = "Forces cases to run inside the runner's own process, as builds that abort on failure do"},
    {.id = OptionId::exclude_expected_failures, .long_name = "exclude-expected-failures",
     .experimental = true, .help = "Leaves out cases marked as expected to fail"},
    {.id = OptionId::test, .long_name = "test", .help = "Run tests and not benchmarks"},
    {.id = OptionId::bench, .long_name = "bench", .help = "Run benchmarks instead of tests"},
    {.id = OptionId::list, .long_name = "list", .help = "List all tests and benchmarks"},
    {.id = OptionId::fail_fast, .long_name = "fail-fast", .experimental = true,
     .help = "Don't start new tests after the first failure"},
    {.id = OptionId::help, .long_name = "help", .short_name = 'h', .help = "Display this message"},
    {.id = OptionId::logfile, .long_name = "logfile", .placeholder = "PATH",
     .help = "Write logs to the specified file (deprecated)"},
    {.id = OptionId::no_capture, .long_name = "no-capture",
     .help = "don't capture stdout/stderr of each task, allow printing directly"},
    {.id = OptionId::nocapture, .long_name = "nocapture", .hidden = true},
    {.id = OptionId::test_threads, .long_name = "test-threads", .placeholder = "n_threads",
     .help = "Number of threads used for running tests in parallel"},
    {.id = OptionId::skip, .long_name = "skip", .placeholder = "FILTER", .multi = true,
     .help = "Skip tests whose names contain FILTER (this flag can be used multiple times)"},
    {.id = OptionId::quiet, .long_name = "quiet", .short_name = 'q',
     .help = "Display one character per test instead of one line. Alias to --format=terse"},
    {.id = OptionId::exact, .long_name = "exact",
     .help = "Exactly match filters rather than by substring"},
    // The help texts' words are fixed, even where they describe the behaviour loosely ("auto"
    // follows capture, not the worker count; json writes one object per line): the manual
    // page tells what they mean here.
    {.id = OptionId::color, .long_name = "color", .placeholder = "auto|always|never",
     .help = "Configure coloring of output:" RUNNER_HELP_BREAK
             "auto   = colorize if stdout is a tty and tests are run on serially (default);"
             RUNNER_HELP_BREAK "always = always colorize output;" RUNNER_HELP_BREAK
             "never  = never colorize output;"},
    {.id = OptionId::format, .long_name = "format", .placeholder = "pretty|terse|json|junit",
     .help = "Configure formatting of output:" RUNNER_HELP_BREAK
             "pretty = Print verbose output;" RUNNER_HELP_BREAK
             "terse  = Display one character per test;" RUNNER_HELP_BREAK
             "json   = Output a json document;" RUNNER_HELP_BREAK
             "junit  = Output a JUnit document"},
    {.id = OptionId::show_output, .long_name = "show-output",
     .help = "Show captured stdout of successful tests"},
    {.id = OptionId::unstable, .short_name = 'Z', .placeholder = "unstable-options",
     .help = "Enables experimental flags and options (with TEST_UNSTABLE=1 in the environment):"
             RUNNER_HELP_BREAK "unstable-options = Allow use of experimental features"},
    {.id = OptionId::report_time, .long_name = "report-time", .experimental = true,
     .help = "Shows the execution time of each test. The time is coloured by thresholds"
             RUNNER_HELP_BREAK
             "taken from the environment variables TEST_TIME_WARN_MS (warning) and"
             RUNNER_HELP_BREAK "TEST_TIME_CRITICAL_MS (critical), both in milliseconds."
             RUNNER_HELP_BREAK "Not available with --format=terse"},
    {.id = OptionId::ensure_time, .long_name = "ensure-time", .experimental = true,
     .help = "Treats a test that runs longer than its time limit as failed. The limits"
             RUNNER_HELP_BREAK "come from the same environment variables TEST_TIME_WARN_MS and"
             RUNNER_HELP_BREAK
             "TEST_TIME_CRITICAL_MS (milliseconds); beyond the critical time a test fails"},
    {.id = OptionId::shuffle, .long_name = "shuffle", .experimental = true,
     .help = "Run tests in random order"},
    {.id = OptionId::shuffle_seed, .long_name = "shuffle-seed", .placeholder = "SEED",
     .experimental = true,
     .help = "Run tests in random order; seed the random number generator with SEED"},
};

#undef RUNNER_HELP_BREAK

/// True when every row sits at the index of its id.
constexpr bool rows_follow_their_ids() {
  for (std::size_t i = 0; i < std::size(option_table); ++i) {
    if (static_cast<std::size_t>(option_table[i].id) != i) return false;
  }
  return true;
}

static_assert(std::size(option_table) == option_count, "one row per OptionId");
static_assert(rows_follow_their_ids(), "option_table rows must be in OptionId order");

/// The row of `id`.
constexpr const OptionSpec& option_spec(OptionId id) {
  return option_table[static_cast<std::size_t>(id)];
}

/// The option whose long name is `name`; an empty name is nobody's (-Z has none).
constexpr std::optional<OptionId> find_long(std::string_view name) {
  for (const OptionSpec& spec : option_table) {
    if (!spec.long_name.empty() && spec.long_name == name) return spec.id;
  }
  return std::nullopt;
}

/// The option whose short name is the single character `name`.
constexpr std::optional<OptionId> find_short(std::string_view name) {
  if (name.size() != 1) return std::nullopt;
  for (const OptionSpec& spec : option_table) {
    if (spec.short_name == name[0]) return spec.id;
  }
  return std::nullopt;
}

}  // namespace runner
