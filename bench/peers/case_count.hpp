#pragma once
// How many trivial cases a "many" peer registers: BENCH_CASES from the environment, so that
// one program serves every registry size (0 gives the empty registry).

#include <cstdio>
#include <cstdlib>

namespace bench {

inline std::size_t case_count() {
  const char* text = std::getenv("BENCH_CASES");
  return text == nullptr ? 0 : std::strtoull(text, nullptr, 10);
}

/// The name of case `i`, e.g. "case_0000042"; `out` holds at least 32 bytes.
inline void case_name(std::size_t i, char* out) { std::snprintf(out, 32, "case_%07zu", i); }

}  // namespace bench
