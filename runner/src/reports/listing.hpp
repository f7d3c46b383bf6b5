#pragma once
// The console form of list mode, shared by the pretty, terse and JUnit reporters.

#include <cstddef>

#include "runner/case.hpp"
#include "runner/report.hpp"

namespace runner {

/// Writes "NAME: test" and a line end.
void write_list_line(Sink& out, const CaseDescriptor& desc);

/// Writes the pretty listing's closing counts when anything was listed: an empty line,
/// then "N tests, M benchmarks" (singular for 1).
void write_list_counts(Sink& out, std::size_t tests, std::size_t benchmarks);

}  // namespace runner
