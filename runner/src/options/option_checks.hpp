#pragma once
// The steps that turn an accepted scan into the options record. `parse_options` runs them
// in a fixed order and stops at the first problem, so that it wins reproducibly.

#include <optional>
#include <string>
#include <string_view>

#include "options/option_words.hpp"
#include "runner/options.hpp"

namespace runner {

/// A step's outcome: its problem's message, or nothing when it passed.
using Step = std::optional<std::string>;

/// What the steps read: the scan, the environment, and whether -Z opened the gate.
struct Checker {
  const Matches& m;
  GetEnv env;
  bool allowed = false;  // -Z unstable-options with TEST_UNSTABLE=1

  /// The variable `name`, or null when it is unset (or there is no environment).
  const char* getenv(const char* name) const { return env ? env(name) : nullptr; }
};

// ---- the experimental gate (gate.cpp) ---------------------------------------------------

/// The refusal of the experimental `what` ("flag", "option", "format") called `name`.
std::string not_available(std::string_view what, std::string_view name);

/// -Z: needs TEST_UNSTABLE=1 and the one value it knows; sets `c.allowed` when given.
Step open_gate(Checker& c);

/// Refuses, without the gate, the first experimental option of the table that was given; a
/// malformed value of that option is reported before its refusal.
Step experimental_gate(const Checker& c);

// ---- values and switches (value_checks.cpp) ---------------------------------------------

/// Why `value` cannot be the value of `id`, for options whose value has a syntax of its own.
Step value_problem(OptionId id, const std::string& value);

/// The experimental switches that take no value; the gate has passed them.
void take_switches(const Checker& c, Options& o);

/// The thresholds of --report-time / --ensure-time, from the environment.
Step timing(const Checker& c, Options& o);

/// --shuffle and --shuffle-seed, or with the gate open TEST_SHUFFLE and TEST_SHUFFLE_SEED.
Step shuffling(const Checker& c, Options& o);

/// Which cases run: list, filters, skips, benchmarks, ignored ones; the log file.
Step selection(const Checker& c, Options& o);

/// Capture, thread count, colour and format.
Step presentation(const Checker& c, Options& o);

// ---- the build system's protocol (build_system.cpp) -------------------------------------

/// What a build system asks for through the environment: a shard, an outer filter, files.
Step build_system_protocol(const Checker& c, Options& o);

}  // namespace runner
