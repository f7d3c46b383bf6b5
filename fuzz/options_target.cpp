// The runner's option processing on hostile words and environments: an options record, a
// help text or an error message, the same twice, and a record that keeps its own rules.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "checks.hpp"
#include "runner/options.hpp"
#include "targets.hpp"

namespace fuzz {
namespace {

/// The environment the option processing sees; GetEnv is a plain function pointer.
std::vector<std::pair<std::string, std::string>> environment;

const char* lookup(const char* name) {
  const char* found = nullptr;
  for (const auto& [key, value] : environment) {
    if (key == name) found = value.c_str();  // the last assignment wins, as in a shell
  }
  return found;
}

bool unstable_allowed() {
  const char* value = lookup("TEST_UNSTABLE");
  return value != nullptr && std::string_view(value) == "1";
}

/// Everything but a clock-chosen shuffle seed, for comparing two outcomes.
std::string describe(const runner::OptionsResult& result) {
  if (const auto* help = std::get_if<runner::ShowHelp>(&result)) return "help\n" + help->text;
  if (const auto* error = std::get_if<runner::OptionError>(&result)) return "error\n" + error->message;
  const runner::Options& o = std::get<runner::Options>(result);
  std::string d = "options";
  const auto add = [&](auto value) { d += ' ' + std::to_string(static_cast<unsigned long long>(value)); };
  const auto add_list = [&](const std::vector<std::string>& list) {
    for (const std::string& item : list) d += '\0' + item;
    d += '\1';
  };
  add(o.list), add(o.exact), add(o.run_cases), add(o.run_benchmarks), add(o.capture);
  add(o.show_output), add(o.fail_fast), add(o.exclude_expected_failures);
  add(o.force_run_in_process), add(o.report_time), add(o.ensure_time), add(o.shuffle);
  add(o.run_ignored), add(o.color), add(o.format), add(o.shuffle_seed.has_value());
  add(o.test_threads.value_or(0)), add(o.time_warn_ms.value_or(~0ull));
  add(o.time_critical_ms.value_or(~0ull));
  add_list(o.filters);
  add_list(o.skip);
  d += o.logfile ? "log:" + *o.logfile : "nolog";
  return d;
}

void check_record(const runner::Options& o) {
  require(!o.test_threads || *o.test_threads > 0, "zero worker count accepted");
  require(o.run_cases || o.run_benchmarks, "neither cases nor benchmarks would run");
  require(!o.ensure_time || o.report_time, "time limit without time reporting");
  require(o.report_time == o.time_warn_ms.has_value() && o.report_time == o.time_critical_ms.has_value(),
          "time thresholds without time reporting, or the reverse");
  require(!o.time_warn_ms || *o.time_warn_ms <= *o.time_critical_ms, "warning time above critical");
  require(o.shuffle == o.shuffle_seed.has_value(), "shuffle without seed, or the reverse");
  if (!unstable_allowed()) {
    const bool experimental = o.fail_fast || o.exclude_expected_failures || o.force_run_in_process ||
                              o.report_time || o.ensure_time || o.shuffle ||
                              o.format == runner::Format::json || o.format == runner::Format::junit;
    require(!experimental, "experimental setting accepted without TEST_UNSTABLE=1");
  }
}

}  // namespace

void check_options(std::span<const std::uint8_t> data) {
  // Words that start with '$' are environment entries NAME=VALUE; the rest, in order, are
  // the command line, the first one standing for the program name.
  environment.clear();
  std::vector<std::string> words;
  for (std::string& word : split_words(data)) {
    if (!word.empty() && word[0] == '$') {
      const std::size_t eq = word.find('=');
      if (eq != std::string::npos) environment.emplace_back(word.substr(1, eq - 1), word.substr(eq + 1));
    } else {
      words.push_back(std::move(word));
    }
  }
  const std::vector<std::string_view> args(words.begin(), words.end());

  const runner::OptionsResult first = runner::parse_options(args, lookup);
  if (const auto* help = std::get_if<runner::ShowHelp>(&first)) {
    require(!help->text.empty() && help->text.back() == '\n', "help text empty or unterminated");
  } else if (const auto* error = std::get_if<runner::OptionError>(&first)) {
    require(!error->message.empty(), "option error without a message");
  } else {
    check_record(std::get<runner::Options>(first));
  }
  require(describe(runner::parse_options(args, lookup)) == describe(first),
          "two runs of option processing disagree");
}

}  // namespace fuzz
