// The options' values and switches, checked in the order that decides which problem of
// several is reported.
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

#include "options/number_text.hpp"
#include "options/option_checks.hpp"

namespace runner {
namespace {

/// Default thresholds for a case without its own: the integration-case limits.
constexpr std::uint64_t default_warn_ms = 500;
constexpr std::uint64_t default_critical_ms = 1000;

// Passed as the upper limit where the whole 64-bit range is acceptable, so only text that is no
// such number fails.
constexpr std::uint64_t any_u64 = std::numeric_limits<std::uint64_t>::max();

/// --shuffle-seed's value; returns why it is none.
Step parse_seed(const std::string& text, std::uint64_t& seed) {
  // parse_unsigned hands back a reason on failure and nothing on success, so the branch taken here
  // is the error path.
  if (auto reason = parse_unsigned(text, any_u64, PlusSign::accepted, seed)) {
    return "argument for --shuffle-seed must be a number (error: " + std::string(*reason) + ")";
  }
  return std::nullopt;
}

/// A number of milliseconds from the environment, or `fallback` when the variable is unset.
Step env_millis(const Checker& c, const char* name, std::uint64_t fallback,
                std::optional<std::uint64_t>& out) {
  const char* raw = c.getenv(name);
  // Only an unset variable gets the fallback. One that is set but empty goes on to the parser like
  // any other text.
  if (raw == nullptr) {
    out = fallback;
    return std::nullopt;
  }
  std::uint64_t v = 0;
  // The parser's reason is dropped here; the message shows the variable's raw text instead.
  if (parse_unsigned(raw, any_u64, PlusSign::accepted, v)) {
    return std::string(name) + " must be a number of milliseconds (was " + raw + ")";
  }
  out = v;
  return std::nullopt;
}

/// A switch set by a variable: any value but "0" (an empty one too) sets it.
bool env_switch(const Checker& c, const char* name) {
  // The comparison is with the exact text "0", so "false" and "00" both switch it on, while an
  // unset variable leaves it off.
  const char* raw = c.getenv(name);
  return raw != nullptr && std::string_view(raw) != "0";
}

/// --test-threads: a number above 0.
Step thread_count(const Checker& c, Options& o) {
  const std::string* threads = c.m.first(OptionId::test_threads);
  if (threads == nullptr) return std::nullopt;
  std::uint64_t v = 0;
  // The limit is the largest std::size_t, not any_u64, so that the cast below cannot cut the
  // number short where std::size_t is narrower than 64 bits.
  if (auto reason =
          parse_unsigned(*threads, std::numeric_limits<std::size_t>::max(), PlusSign::accepted, v)) {
    return "argument for --test-threads must be a number > 0 (error: " + std::string(*reason) + ")";
  }
  // Zero parses as a valid number, so it needs its own test and message.
  if (v == 0) return std::string("argument for --test-threads must not be 0");
  o.test_threads = static_cast<std::size_t>(v);
  return std::nullopt;
}

/// --color: auto, always or never.
Step colour(const Checker& c, Options& o) {
  const std::string* color = c.m.first(OptionId::color);
  if (color == nullptr) return std::nullopt;
  // Matching is exact and case-sensitive: "Always" ends in the error branch.
  if (*color == "auto") {
    o.color = ColorChoice::automatic;
  } else if (*color == "always") {
    o.color = ColorChoice::always;
  } else if (*color == "never") {
    o.color = ColorChoice::never;
  } else {
    return "argument for --color must be auto, always, or never (was " + *color + ")";
  }
  return std::nullopt;
}

/// --format, with -q as its short form; json and junit are behind the gate.
Step output_format(const Checker& c, Options& o) {
  // The short form is applied first and an explicit --format then overwrites it, so -q with
  // --format pretty gives pretty.
  o.format = c.m.has(OptionId::quiet) ? Format::terse : Format::pretty;
  const std::string* format = c.m.first(OptionId::format);
  if (format == nullptr) return std::nullopt;
  if (*format == "pretty") {
    o.format = Format::pretty;
  } else if (*format == "terse") {
    o.format = Format::terse;
  } else if (*format == "json" || *format == "junit") {
    // The gate is asked only for these two names. A misspelt format gets the message below whether
    // the gate is open or not.
    if (!c.allowed) return not_available("format", *format);
    o.format = *format == "json" ? Format::json : Format::junit;
  } else {
    return "argument for --format must be pretty, terse, json or junit (was " + *format + ")";
  }
  return std::nullopt;
}

}  // namespace

// Tests a value without storing it. Only the shuffle seed has a check here, and it goes through
// parse_seed, so the wording matches what shuffling reports; other ids yield no problem.
Step value_problem(OptionId id, const std::string& value) {
  std::uint64_t ignored = 0;
  if (id == OptionId::shuffle_seed) return parse_seed(value, ignored);
  return std::nullopt;
}

// Has to run before timing and shuffling, which read report_time, ensure_time and shuffle from the
// options and may then turn some of them on.
void take_switches(const Checker& c, Options& o) {
  o.force_run_in_process = c.m.has(OptionId::force_run_in_process);
  o.exclude_expected_failures = c.m.has(OptionId::exclude_expected_failures);
  o.fail_fast = c.m.has(OptionId::fail_fast);
  o.report_time = c.m.has(OptionId::report_time);
  o.ensure_time = c.m.has(OptionId::ensure_time);
  o.shuffle = c.m.has(OptionId::shuffle);
}

Step timing(const Checker& c, Options& o) {
  if (o.ensure_time) o.report_time = true;  // a limit nobody can see would confuse
  // Without time reporting the variables are not even read, so a malformed TEST_TIME_WARN_MS goes
  // unreported and the thresholds stay as they were.
  if (!o.report_time) return std::nullopt;
  if (auto e = env_millis(c, "TEST_TIME_WARN_MS", default_warn_ms, o.time_warn_ms)) return e;
  if (auto e = env_millis(c, "TEST_TIME_CRITICAL_MS", default_critical_ms, o.time_critical_ms)) {
    return e;
  }
  // Both optionals hold a value here, because env_millis fills its output whenever it reports no
  // problem. Equal thresholds pass. Defaults take part too: TEST_TIME_WARN_MS=2000 alone is
  // compared with the default 1000 and rejected.
  if (*o.time_warn_ms > *o.time_critical_ms) {
    return std::string("TEST_TIME_WARN_MS must not be greater than TEST_TIME_CRITICAL_MS");
  }
  return std::nullopt;
}

// Settles the shuffle switch and the seed together: on success a seed is present exactly when
// shuffling is on. The command line wins over the environment, which is consulted only when the
// gate is open.
Step shuffling(const Checker& c, Options& o) {
  if (!o.shuffle && c.allowed) o.shuffle = env_switch(c, "TEST_SHUFFLE");
  // A seed on the command line keeps TEST_SHUFFLE_SEED from being read at all, so a malformed
  // variable does no harm then.
  if (const std::string* seed = c.m.first(OptionId::shuffle_seed)) {
    std::uint64_t v = 0;
    if (auto e = parse_seed(*seed, v)) return e;
    o.shuffle_seed = v;
  } else if (c.allowed) {
    if (const char* raw = c.getenv("TEST_SHUFFLE_SEED")) {
      std::uint64_t v = 0;
      if (parse_unsigned(raw, any_u64, PlusSign::accepted, v)) {
        return std::string("TEST_SHUFFLE_SEED must be a number (was ") + raw + ")";
      }
      o.shuffle_seed = v;
    }
  }
  // A seed alone implies shuffling, even against the switch: TEST_SHUFFLE=0 with
  // TEST_SHUFFLE_SEED=7 leaves shuffle false above, stores 7, and turns shuffle on here. This must
  // come before the clock is used, which is only for a shuffle that still has no seed.
  if (o.shuffle_seed) o.shuffle = true;
  if (o.shuffle && !o.shuffle_seed) {
    // Chosen here so that the header can show it and the order can be replayed.
    o.shuffle_seed = static_cast<std::uint64_t>(
        std::chrono::system_clock::now().time_since_epoch().count());
  }
  return std::nullopt;
}

Step selection(const Checker& c, Options& o) {
  o.list = c.m.has(OptionId::list);
  o.exact = c.m.has(OptionId::exact);
  o.skip = c.m.of(OptionId::skip);
  o.run_benchmarks = c.m.has(OptionId::bench);
  // Benchmarks alone switch the ordinary cases off: --bench runs only benchmarks, --bench --test
  // runs both, and neither option runs the cases.
  o.run_cases = !o.run_benchmarks || c.m.has(OptionId::test);
  if (const std::string* path = c.m.first(OptionId::logfile)) o.logfile = *path;
  const bool include_ignored = c.m.has(OptionId::include_ignored);
  const bool only_ignored = c.m.has(OptionId::ignored);
  if (include_ignored && only_ignored) {
    return std::string("the options --include-ignored and --ignored are mutually exclusive");
  }
  // The pair given together has been refused above, so the order of these two tests does not
  // matter.
  o.run_ignored =
      include_ignored ? RunIgnored::yes : only_ignored ? RunIgnored::only : RunIgnored::no;
  // The free words become the name filters. They include everything after "--", so "-- --list"
  // filters by the text "--list" and does not turn listing on.
  o.filters = c.m.free;
  return std::nullopt;
}

Step presentation(const Checker& c, Options& o) {
  o.capture = !c.m.has(OptionId::no_capture) && !c.m.has(OptionId::nocapture);
  // The variable can only turn capturing off; TEST_NOCAPTURE=0 does not undo --no-capture.
  if (o.capture && env_switch(c, "TEST_NOCAPTURE")) o.capture = false;
  // The first problem ends the step: "--test-threads 0 --color blue" reports the thread count and
  // never looks at the colour.
  if (auto e = thread_count(c, o)) return e;
  if (auto e = colour(c, o)) return e;
  if (auto e = output_format(c, o)) return e;
  o.show_output = c.m.has(OptionId::show_output);
  return std::nullopt;
}

}  // namespace runner
