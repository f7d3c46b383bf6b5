// What a build system asks for through the environment (the test-sharding protocol).
#include <cstdint>
#include <limits>
#include <string>

#include "options/number_text.hpp"
#include "options/option_checks.hpp"

namespace runner {
namespace {

/// A value from the environment; an empty one counts as unset.
std::optional<std::string> env_value(const Checker& c, const char* name) {
  const char* raw = c.getenv(name);
  if (raw == nullptr || *raw == '\0') return std::nullopt;
  return std::string(raw);
}

/// A shard variable: bare digits only, since a sign means other hands set it.
bool shard_number(const char* text, std::uint64_t& value) {
  return !parse_unsigned(text, std::numeric_limits<std::size_t>::max(), PlusSign::refused, value);
}

/// The shard both variables ask for. Sharding needs both: one without the other is a
/// broken setup, and running everything (or nothing) would hide it.
Step shard(const Checker& c, Options& o) {
  const char* total = c.getenv("TEST_TOTAL_SHARDS");
  const char* index = c.getenv("TEST_SHARD_INDEX");
  if ((total == nullptr) != (index == nullptr)) {
    return std::string(total ? "TEST_TOTAL_SHARDS is set but TEST_SHARD_INDEX is not"
                             : "TEST_SHARD_INDEX is set but TEST_TOTAL_SHARDS is not") +
           " (sharding needs both)";
  }
  if (total == nullptr) return std::nullopt;
  std::uint64_t n = 0;
  std::uint64_t k = 0;
  if (!shard_number(total, n)) {
    return std::string("TEST_TOTAL_SHARDS must be a number (was ") + total + ")";
  }
  if (n == 0) return std::string("TEST_TOTAL_SHARDS must not be 0");
  if (!shard_number(index, k)) {
    return std::string("TEST_SHARD_INDEX must be a number (was ") + index + ")";
  }
  if (k >= n) {
    return "TEST_SHARD_INDEX must be less than TEST_TOTAL_SHARDS (was " + std::to_string(k) +
           " of " + std::to_string(n) + ")";
  }
  o.shard = Shard{static_cast<std::size_t>(n), static_cast<std::size_t>(k)};
  o.shard_status_file = env_value(c, "TEST_SHARD_STATUS_FILE");
  return std::nullopt;
}

}  // namespace

Step build_system_protocol(const Checker& c, Options& o) {
  if (auto e = shard(c, o)) return e;
  o.outer_filter = env_value(c, "TESTBRIDGE_TEST_ONLY");
  o.xml_output_file = env_value(c, "XML_OUTPUT_FILE");
  o.premature_exit_file = env_value(c, "TEST_PREMATURE_EXIT_FILE");
  return std::nullopt;
}

}  // namespace runner
