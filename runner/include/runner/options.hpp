#pragma once
// The runner's command line turned into one options record.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace runner {

enum class RunIgnored { no, yes, only };
enum class ColorChoice { automatic, always, never };
enum class Format { pretty, terse, json, junit };

/// One share of the selection, as a build system that spreads a run over processes asks
/// for it: the selected cases whose position among the selected ones is `index` modulo
/// `total`.
struct Shard {
  std::size_t total = 1;
  std::size_t index = 0;
};

/// Everything the command line asked for.
struct Options {
  bool list = false;
  std::vector<std::string> filters;
  bool exact = false;
  std::vector<std::string> skip;
  RunIgnored run_ignored = RunIgnored::no;
  bool run_cases = true;
  bool run_benchmarks = false;
  std::optional<std::string> logfile;
  bool capture = true;
  ColorChoice color = ColorChoice::automatic;
  Format format = Format::pretty;
  bool show_output = false;
  std::optional<std::size_t> test_threads;
  // Experimental; only reachable with -Z unstable-options.
  bool fail_fast = false;
  bool exclude_expected_failures = false;
  bool force_run_in_process = false;
  bool report_time = false;
  bool ensure_time = false;
  /// Warning and critical times of a case, from the environment, when time reporting is on.
  std::optional<std::uint64_t> time_warn_ms;
  std::optional<std::uint64_t> time_critical_ms;
  bool shuffle = false;
  std::optional<std::uint64_t> shuffle_seed;
  // Asked for by a build system through the environment (the test-sharding protocol).
  /// Run only this share of the selected cases.
  std::optional<Shard> shard;
  /// A name filter every kept case must match as well (matched like the filters).
  std::optional<std::string> outer_filter;
  /// Touched when sharding is on, to say that it was understood.
  std::optional<std::string> shard_status_file;
  /// Also written with the run's JUnit report, whatever the format.
  std::optional<std::string> xml_output_file;
  /// Exists while the run is on: left behind, it shows that the process ended early.
  std::optional<std::string> premature_exit_file;
};

/// Help was asked for: the full usage text to print on standard output.
struct ShowHelp {
  std::string text;
};
/// The command line was refused: the message to print after "error: ".
struct OptionError {
  std::string message;
};

/// The outcome of option processing.
using OptionsResult = std::variant<Options, ShowHelp, OptionError>;

/// Reads an environment variable; injected so tests need not touch the process's.
using GetEnv = const char* (*)(const char* name);

/// Processes `args` (element 0 is the program name) with environment lookups via `env`.
OptionsResult parse_options(std::span<const std::string_view> args, GetEnv env);

}  // namespace runner
