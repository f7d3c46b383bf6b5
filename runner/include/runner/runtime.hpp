#pragma once
// What a case body uses: aborting with a message at the failed check's position.

#include <cstdint>
#if !defined(__clang__)
#include <source_location>
#endif
#include <string>

namespace runner {

/// Position of a failed check; captured at the call site by default arguments.
struct SourceLocation {
  const char* file = "";
  std::uint32_t line = 0;
  std::uint32_t column = 0;

  /// The caller's position (works on compilers without std::source_location).
  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          std::uint32_t line = __builtin_LINE(),
#if defined(__clang__)
                                          std::uint32_t column = __builtin_COLUMN()
#else  // GCC 12 has no __builtin_COLUMN, but std::source_location
                                          std::uint32_t column = std::source_location::current().column()
#endif
                                              ) noexcept {
    return {file, line, column};
  }
};

/// Aborts the running case with `message`; the runner reports it as failed.
[[noreturn]] void fail(std::string message, SourceLocation where = SourceLocation::current());

/// Prepares the main thread and the process arguments, calls `suite_main`, returns 0.
int start(int argc, char** argv, void (*suite_main)());

}  // namespace runner
