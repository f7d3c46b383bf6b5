#pragma once
// Named workloads that `parse_bench --count NAME N` runs N times outside the benchmark
// library, so that an instruction counter (callgrind) sees only them: the difference of two
// counts divided by the parses between them is the instructions of one parse.

#include <cstddef>
#include <string_view>

namespace bench {

/// One pass over the 43 case vectors.
using Workload = void (*)();

/// Registers `workload` under `name`; returns true (for a namespace-scope initializer).
bool add_workload(std::string_view name, Workload workload);

/// Runs workload `name` `times` times; false when no workload has that name.
bool run_workload(std::string_view name, std::size_t times);

}  // namespace bench
