// libFuzzer entry point; FUZZ_BODY names the target body (see CMakeLists.txt). A broken
// property throws, and the uncaught exception aborts the run with its message.
#include <cstddef>
#include <cstdint>

#include "targets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FUZZ_BODY({data, size});
  return 0;
}
