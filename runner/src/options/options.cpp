// Option processing: the table-driven word scan, then the checks of the values and of
// the experimental gate, in a fixed order so that the first problem wins reproducibly.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <iterator>
#include <limits>
#include <string>

#include "options/option_table.hpp"
#include "runner/options.hpp"

namespace runner {

std::string help_text(std::string_view program);

namespace {

constexpr std::size_t option_count = std::size(option_table);

/// The values given to each option of the table, in command-line order.
struct Matches {
  std::vector<std::string> values[option_count];
  std::vector<std::string> free;
};

std::string quoted(std::string_view what, std::string_view name) {
  std::string s(what);
  s += " '";
  s += name;
  s += "'";
  return s;
}

std::optional<std::size_t> find_long(std::string_view name) {
  for (std::size_t i = 0; i < option_count; ++i) {
    if (!option_table[i].long_name.empty() && option_table[i].long_name == name) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> find_short(std::string_view name) {
  if (name.size() != 1) return std::nullopt;
  for (std::size_t i = 0; i < option_count; ++i) {
    if (option_table[i].short_name == name[0]) return i;
  }
  return std::nullopt;
}

/// The name the duplicate check reports: the long one where there is one.
std::string canonical_name(const OptionSpec& spec) {
  return spec.long_name.empty() ? std::string(1, spec.short_name) : std::string(spec.long_name);
}

/// Length of the (possibly invalid) UTF-8 character that starts with `lead`.
std::size_t char_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

/// Scans the words; returns the first scan problem as its message.
std::optional<std::string> scan(std::span<const std::string_view> words, Matches& m) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    if (word.size() < 2 || word[0] != '-') {
      m.free.emplace_back(word);
      continue;
    }
    if (word == "--") {
      for (++i; i < words.size(); ++i) m.free.emplace_back(words[i]);
      break;
    }
    // The names this word gives, the option ids they stand for, and an attached value.
    std::vector<std::pair<std::string, std::size_t>> given;
    std::optional<std::string> attached;
    if (word[1] == '-') {
      std::string_view tail = word.substr(2);
      if (const auto eq = tail.find('='); eq != std::string_view::npos) {
        attached = std::string(tail.substr(eq + 1));
        tail = tail.substr(0, eq);
      }
      const auto id = find_long(tail);
      if (!id) return quoted("Unrecognized option:", tail);
      given.emplace_back(std::string(tail), *id);
    } else {
      // A cluster of short names; one that takes a value takes the rest of the word.
      std::size_t j = 1;
      while (j < word.size()) {
        const std::size_t len =
            std::min(char_length(static_cast<unsigned char>(word[j])), word.size() - j);
        const std::string_view name = word.substr(j, len);
        const auto id = find_short(name);
        if (!id) return quoted("Unrecognized option:", name);
        given.emplace_back(std::string(name), *id);
        j += len;
        if (!option_table[*id].placeholder.empty() && j < word.size()) {
          attached = std::string(word.substr(j));
          break;
        }
      }
    }
    for (std::size_t k = 0; k < given.size(); ++k) {
      const auto& [name, id] = given[k];
      const bool last = k + 1 == given.size();
      if (option_table[id].placeholder.empty()) {
        if (last && attached) return "Option '" + name + "' does not take an argument";
        m.values[id].emplace_back();
      } else if (last && attached) {
        m.values[id].push_back(*attached);
      } else if (i + 1 == words.size()) {
        return "Argument to option '" + name + "' missing";
      } else {
        m.values[id].emplace_back(words[++i]);
      }
    }
  }
  for (std::size_t id = 0; id < option_count; ++id) {
    if (m.values[id].size() > 1 && !option_table[id].multi) {
      return "Option '" + canonical_name(option_table[id]) + "' given more than once";
    }
  }
  return std::nullopt;
}

/// Unsigned decimal parse with the reasons a number parser gives; accepts a leading '+'.
std::optional<std::string> parse_unsigned(std::string_view text, std::uint64_t max,
                                          std::uint64_t& value) {
  if (text.empty()) return "cannot parse a number from an empty string";
  if (text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return "invalid digit in string";
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return "invalid digit in string";
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (max - digit) / 10) return "number too large for its type";
    value = value * 10 + digit;
  }
  return std::nullopt;
}

std::string not_available(std::string_view what, std::string_view name) {
  return "The \"" + std::string(name) + "\" " + std::string(what) +
         " is only accepted with experimental options enabled (-Z unstable-options)";
}

/// Everything after the scan; `m` holds an accepted scan.
struct Checker {
  const Matches& m;
  GetEnv env;

  bool present(std::string_view long_name) const { return !values(long_name).empty(); }

  const std::vector<std::string>& values(std::string_view long_name) const {
    const auto id = find_long(long_name);
    return m.values[*id];
  }

  const std::string* value(std::string_view long_name) const {
    const auto& v = values(long_name);
    return v.empty() ? nullptr : &v.front();
  }

  const char* getenv(const char* name) const { return env ? env(name) : nullptr; }
};

/// Throws nothing: each step returns its error text or nothing.
using Step = std::optional<std::string>;

Step experimental_flag(const Checker& c, bool allowed, std::string_view name, bool& out) {
  out = c.present(name);
  if (out && !allowed) return not_available("flag", name);
  return std::nullopt;
}

Step env_millis(const Checker& c, const char* name, std::uint64_t fallback,
                std::optional<std::uint64_t>& out) {
  const char* raw = c.getenv(name);
  if (raw == nullptr) {
    out = fallback;
    return std::nullopt;
  }
  std::uint64_t v = 0;
  if (parse_unsigned(raw, std::numeric_limits<std::uint64_t>::max(), v)) {
    return std::string(name) + " must be a number of milliseconds (was " + raw + ")";
  }
  out = v;
  return std::nullopt;
}

/// A value from the environment; an empty one counts as unset.
std::optional<std::string> env_value(const Checker& c, const char* name) {
  const char* raw = c.getenv(name);
  if (raw == nullptr || *raw == '\0') return std::nullopt;
  return std::string(raw);
}

/// What a build system asks for through the environment. Sharding needs both of its
/// variables: one without the other is a broken setup, and running everything (or
/// nothing) would hide it.
Step build_system_protocol(const Checker& c, Options& o) {
  const char* total = c.getenv("TEST_TOTAL_SHARDS");
  const char* index = c.getenv("TEST_SHARD_INDEX");
  if ((total == nullptr) != (index == nullptr)) {
    return std::string(total ? "TEST_TOTAL_SHARDS is set but TEST_SHARD_INDEX is not"
                             : "TEST_SHARD_INDEX is set but TEST_TOTAL_SHARDS is not") +
           " (sharding needs both)";
  }
  if (total != nullptr) {
    std::uint64_t n = 0;
    std::uint64_t k = 0;
    const std::uint64_t max = std::numeric_limits<std::size_t>::max();
    // A build system writes bare digits; a sign means the variable was set by other hands.
    if (*total == '+' || parse_unsigned(total, max, n)) {
      return std::string("TEST_TOTAL_SHARDS must be a number (was ") + total + ")";
    }
    if (n == 0) return std::string("TEST_TOTAL_SHARDS must not be 0");
    if (*index == '+' || parse_unsigned(index, max, k)) {
      return std::string("TEST_SHARD_INDEX must be a number (was ") + index + ")";
    }
    if (k >= n) {
      return "TEST_SHARD_INDEX must be less than TEST_TOTAL_SHARDS (was " + std::to_string(k) +
             " of " + std::to_string(n) + ")";
    }
    o.shard = Shard{static_cast<std::size_t>(n), static_cast<std::size_t>(k)};
    o.shard_status_file = env_value(c, "TEST_SHARD_STATUS_FILE");
  }
  o.outer_filter = env_value(c, "TESTBRIDGE_TEST_ONLY");
  o.xml_output_file = env_value(c, "XML_OUTPUT_FILE");
  o.premature_exit_file = env_value(c, "TEST_PREMATURE_EXIT_FILE");
  return std::nullopt;
}

/// Default thresholds for a case without its own: the integration-case limits.
constexpr std::uint64_t default_warn_ms = 500;
constexpr std::uint64_t default_critical_ms = 1000;

Step check(const Checker& c, Options& o) {
  bool allowed = false;
  const auto& z = c.m.values[*find_short("Z")];
  if (!z.empty()) {
    const char* unstable = c.getenv("TEST_UNSTABLE");
    if (unstable == nullptr || std::string_view(unstable) != "1") {
      return std::string("the option `Z` is only accepted in experimental builds (TEST_UNSTABLE=1)");
    }
    if (z.front() != "unstable-options") return std::string("Unrecognized option to `Z`");
    allowed = true;
  }

  if (auto e = experimental_flag(c, allowed, "force-run-in-process", o.force_run_in_process)) return e;
  if (auto e = experimental_flag(c, allowed, "exclude-expected-failures", o.exclude_expected_failures)) return e;
  if (auto e = experimental_flag(c, allowed, "fail-fast", o.fail_fast)) return e;
  if (auto e = experimental_flag(c, allowed, "report-time", o.report_time)) return e;
  if (auto e = experimental_flag(c, allowed, "ensure-time", o.ensure_time)) return e;
  if (o.ensure_time) o.report_time = true;  // a limit nobody can see would confuse
  if (o.report_time) {
    if (auto e = env_millis(c, "TEST_TIME_WARN_MS", default_warn_ms, o.time_warn_ms)) return e;
    if (auto e = env_millis(c, "TEST_TIME_CRITICAL_MS", default_critical_ms, o.time_critical_ms)) return e;
    if (*o.time_warn_ms > *o.time_critical_ms) {
      return std::string("TEST_TIME_WARN_MS must not be greater than TEST_TIME_CRITICAL_MS");
    }
  }

  if (auto e = experimental_flag(c, allowed, "shuffle", o.shuffle)) return e;
  if (!o.shuffle && allowed) {
    const char* raw = c.getenv("TEST_SHUFFLE");
    o.shuffle = raw != nullptr && std::string_view(raw) != "0";
  }
  if (const std::string* seed = c.value("shuffle-seed")) {
    std::uint64_t v = 0;
    if (auto reason = parse_unsigned(*seed, std::numeric_limits<std::uint64_t>::max(), v)) {
      return "argument for --shuffle-seed must be a number (error: " + *reason + ")";
    }
    if (!allowed) return not_available("option", "shuffle-seed");
    o.shuffle_seed = v;
  } else if (allowed) {
    if (const char* raw = c.getenv("TEST_SHUFFLE_SEED")) {
      std::uint64_t v = 0;
      if (parse_unsigned(raw, std::numeric_limits<std::uint64_t>::max(), v)) {
        return std::string("TEST_SHUFFLE_SEED must be a number (was ") + raw + ")";
      }
      o.shuffle_seed = v;
    }
  }
  if (o.shuffle_seed) o.shuffle = true;
  if (o.shuffle && !o.shuffle_seed) {
    // Chosen here so that the header can show it and the order can be replayed.
    o.shuffle_seed = static_cast<std::uint64_t>(
        std::chrono::system_clock::now().time_since_epoch().count());
  }

  o.list = c.present("list");
  o.exact = c.present("exact");
  o.skip = c.values("skip");
  o.run_benchmarks = c.present("bench");
  o.run_cases = !o.run_benchmarks || c.present("test");
  if (const std::string* path = c.value("logfile")) o.logfile = *path;

  const bool include_ignored = c.present("include-ignored");
  const bool only_ignored = c.present("ignored");
  if (include_ignored && only_ignored) {
    return std::string("the options --include-ignored and --ignored are mutually exclusive");
  }
  o.run_ignored = include_ignored ? RunIgnored::yes : only_ignored ? RunIgnored::only : RunIgnored::no;
  o.filters = c.m.free;

  o.capture = !c.present("no-capture") && !c.present("nocapture");
  if (o.capture) {
    const char* raw = c.getenv("TEST_NOCAPTURE");
    if (raw != nullptr && std::string_view(raw) != "0") o.capture = false;
  }

  if (const std::string* threads = c.value("test-threads")) {
    std::uint64_t v = 0;
    if (auto reason = parse_unsigned(*threads, std::numeric_limits<std::size_t>::max(), v)) {
      return "argument for --test-threads must be a number > 0 (error: " + *reason + ")";
    }
    if (v == 0) return std::string("argument for --test-threads must not be 0");
    o.test_threads = static_cast<std::size_t>(v);
  }

  if (const std::string* color = c.value("color")) {
    if (*color == "auto") {
      o.color = ColorChoice::automatic;
    } else if (*color == "always") {
      o.color = ColorChoice::always;
    } else if (*color == "never") {
      o.color = ColorChoice::never;
    } else {
      return "argument for --color must be auto, always, or never (was " + *color + ")";
    }
  }

  o.format = c.present("quiet") ? Format::terse : Format::pretty;
  if (const std::string* format = c.value("format")) {
    if (*format == "pretty") {
      o.format = Format::pretty;
    } else if (*format == "terse") {
      o.format = Format::terse;
    } else if (*format == "json" || *format == "junit") {
      if (!allowed) return not_available("format", *format);
      o.format = *format == "json" ? Format::json : Format::junit;
    } else {
      return "argument for --format must be pretty, terse, json or junit (was " + *format + ")";
    }
  }
  o.show_output = c.present("show-output");
  return build_system_protocol(c, o);
}

}  // namespace

OptionsResult parse_options(std::span<const std::string_view> args, GetEnv env) {
  const std::string_view program = args.empty() ? std::string_view("...") : args.front();
  Matches m;
  if (auto problem = scan(args.empty() ? args : args.subspan(1), m)) return OptionError{*problem};
  if (!m.values[*find_long("help")].empty()) return ShowHelp{help_text(program)};
  Options options;
  if (auto problem = check(Checker{m, env}, options)) return OptionError{*problem};
  return options;
}

}  // namespace runner
