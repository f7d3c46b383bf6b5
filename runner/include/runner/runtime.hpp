#pragma once
// What a case body uses: aborting with a message at the failed check's position.

#include <cstdint>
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
                                          std::uint32_t column = __builtin_COLUMN()) noexcept {
    return {file, line, column};
  }
};

/// Aborts the running case with `message`; the runner reports it as failed.
[[noreturn]] void fail(std::string message, SourceLocation where = SourceLocation::current());

/// Prepares the main thread and the process arguments, calls `suite_main`, returns 0.
int start(int argc, char** argv, void (*suite_main)());

}  // namespace runner
