// Case selection: filters, skips, ignored handling, expected-failure exclusion, shard,
// shuffle.
#include "runner/select.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

namespace runner {
namespace {

bool matches(std::string_view name, std::string_view pattern, bool exact) {
  return exact ? name == pattern : name.find(pattern) != std::string_view::npos;
}

bool matches_any(std::string_view name, const std::vector<std::string>& patterns, bool exact) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& p) { return matches(name, p, exact); });
}

/// A well-mixed 64-bit value; the order must not depend on the platform's std::hash.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

std::uint64_t shuffle_key(std::string_view name, std::uint64_t seed) {
  std::uint64_t h = 0xCBF29CE484222325ULL;  // FNV-1a of the name
  for (const char c : name) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001B3ULL;
  }
  return mix(h ^ mix(seed));
}

}  // namespace

void shuffle_cases(std::vector<const CaseDescriptor*>& cases, std::uint64_t seed) {
  std::vector<std::pair<std::uint64_t, const CaseDescriptor*>> keyed;
  keyed.reserve(cases.size());
  for (const CaseDescriptor* c : cases) keyed.emplace_back(shuffle_key(c->name, seed), c);
  // Names are unique, so ties (equal keys) fall back to byte order and stay reproducible.
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second->name < b.second->name;
  });
  for (std::size_t i = 0; i < cases.size(); ++i) cases[i] = keyed[i].second;
}

Selection select_cases(Registry registry, const Options& options) {
  Selection selection;
  // One allocation of the final size, of pointers: a cold process pays for every page the
  // list touches.
  selection.cases.reserve(registry.size());
  // The options as locals, so that the loop tests registers.
  const bool filtered = !options.filters.empty();
  const bool skipping = !options.skip.empty();
  const RunIgnored run_ignored = options.run_ignored;
  const bool exclude_expected = options.exclude_expected_failures;
  const std::string* outer = options.outer_filter ? &*options.outer_filter : nullptr;
  if (run_ignored != RunIgnored::no) selection.ignored = false;
  // "bench" without "test": every case is reported ignored without being run.
  if (!options.run_cases && !options.list) selection.ignored = true;
  for (const CaseDescriptor* desc : registry) {
    const std::string_view name = desc->name;
    if (filtered && !matches_any(name, options.filters, options.exact)) continue;
    if (outer != nullptr && !matches(name, *outer, options.exact)) continue;
    if (skipping && matches_any(name, options.skip, options.exact)) continue;
    if (run_ignored == RunIgnored::only && !desc->ignored) continue;
    if (exclude_expected && desc->expected_failure != ExpectedFailure::no) continue;
    selection.cases.push_back(desc);
  }
  // Counted among the selected cases, not the registry, so that the shards stay even under a
  // filter; and before the shuffle, whose seed each shard's process may choose for itself.
  if (options.shard && options.shard->total > 1) {
    const auto [total, index] = *options.shard;
    std::size_t kept = 0;
    for (std::size_t position = index; position < selection.cases.size(); position += total) {
      selection.cases[kept++] = selection.cases[position];
    }
    selection.cases.resize(kept);
  }
  // A listing shows the registry as it is; only a run takes the shuffled order.
  if (options.shuffle && !options.list) shuffle_cases(selection.cases, options.shuffle_seed.value_or(0));
  selection.filtered_out = registry.size() - selection.cases.size();
  return selection;
}

}  // namespace runner
