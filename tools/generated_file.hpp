#pragma once
// Writing the files that the build-time generators produce.

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

namespace tools {

/// Writes `text` to `path`, replacing it; false (with a message naming `tool`) when it fails.
inline bool write_generated(std::string_view tool, const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (out) return true;
  std::fprintf(stderr, "%.*s: cannot write %s\n", static_cast<int>(tool.size()), tool.data(),
               path.c_str());
  return false;
}

}  // namespace tools
