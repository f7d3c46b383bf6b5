// The run's settings from the environment.

#include "entry/run_environment.hpp"

#include <sched.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

#include "core/runtime_private.hpp"
#include "options/number_text.hpp"

namespace runner::detail {
namespace {

constexpr const char* threads_variable = "TEST_THREADS";
constexpr const char* timeout_variable = "TEST_TIMEOUT_MS";

std::size_t available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask counts only the processors this process may use: pinned to 2 of 16, it gets
  // 2. The call fails when the kernel's mask is larger than cpu_set_t, hence the fallback below.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<std::size_t>(count);
  }
  const unsigned count = std::thread::hardware_concurrency();
  // hardware_concurrency() returns 0 when it cannot tell; the result must be at least one worker.
  return count > 0 ? count : 1;
}

/// A decimal integer with an optional leading '+', as --test-threads reads it.
std::optional<std::size_t> parse_count(std::string_view text) {
  std::uint64_t value = 0;
  // A true result means the text was refused. The bound is the largest size_t, so the cast below
  // loses nothing.
  if (parse_unsigned(text, static_cast<std::size_t>(-1), PlusSign::accepted, value)) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(value);
}

/// Writes the failure report for an environment variable that cannot be read.
void report_bad_variable(Console& console, const char* name, const char* value,
                         std::string_view should_be) {
  const SourceLocation here = SourceLocation::current();
  std::string report;
  append_failure_report(report,
                        std::string("the environment variable ") + name + " is \"" + value +
                            "\", but it should be " + std::string(should_be),
                        {here.file, here.line, here.column}, nullptr);
  console.err.write(report);
  console.err.flush();
}

}  // namespace

std::optional<std::size_t> worker_count(const Options& options, Console& console) {
  // The option wins before the environment is read, so a malformed variable does not stop such a
  // run.
  if (options.test_threads) return *options.test_threads;
  const char* value = console.env ? console.env(threads_variable) : nullptr;
  if (value == nullptr) return available_processors();
  // "+4" gives 4, while "0" parses but is refused like malformed text.
  if (auto count = parse_count(value); count && *count > 0) return count;
  report_bad_variable(console, threads_variable, value, "a positive integer");
  return std::nullopt;
}

// `limit` is written only for a positive value; when the variable is unset or 0, the caller's
// value stays.
bool case_time_limit(Console& console, std::optional<std::chrono::nanoseconds>& limit) {
  const char* value = console.env ? console.env(timeout_variable) : nullptr;
  if (value == nullptr) return true;
  const auto millis = parse_count(value);
  // The bound keeps the conversion to nanoseconds within 64 bits: 10^12 ms is 10^18 ns, below the
  // maximum of about 9.2 * 10^18.
  if (!millis || *millis > 1'000'000'000'000) {
    report_bad_variable(console, timeout_variable, value, "a number of milliseconds");
    return false;
  }
  if (*millis > 0) limit = std::chrono::milliseconds(*millis);
  return true;
}

}  // namespace runner::detail
