#pragma once
// Running a shell command from a test and keeping what it printed.

#include <cstdio>
#include <string>
#include <utility>

/// Runs `command` through sh: its standard output and its wait status (-1 when it could
/// not be started).
inline std::pair<std::string, int> run_command(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {output, -1};
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    output.append(buffer, n);
  }
  return {output, ::pclose(pipe)};
}
