#pragma once
// Which cases a run takes, in registry order.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "case.hpp"
#include "options.hpp"

namespace runner {

/// The run list after filters, skips and ignored handling.
struct Selection {
  /// The kept cases in start order: the registry's descriptors themselves, never copies.
  std::vector<const CaseDescriptor*> cases;
  /// Set when the options decide for every kept case: false runs the ignored ones too,
  /// true reports each one ignored without running it.
  std::optional<bool> ignored;
  std::size_t filtered_out = 0;
  /// Whether `desc` is ignored in this run.
  bool is_ignored(const CaseDescriptor& desc) const { return ignored.value_or(desc.ignored); }
};

/// Selects from `registry` by `options` without running anything. With options.shard,
/// keeps that share of the selected cases, counted in registry order before any shuffle.
/// Shuffles when options.shuffle, except for a listing; when options.run_cases is false
/// (and not listing) sets every kept case ignored so that it is reported without being run.
Selection select_cases(Registry registry, const Options& options);

/// Reorders `cases` reproducibly for `seed`; the place of a case depends only on its name.
void shuffle_cases(std::vector<const CaseDescriptor*>& cases, std::uint64_t seed);

}  // namespace runner
