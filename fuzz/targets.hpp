#pragma once
// The fuzz targets' bodies, shared by the libFuzzer entry points and the replay test.
// Each returns normally or throws fuzz::Violation (or whatever the code under test threw).

#include <cstdint>
#include <span>

namespace fuzz {

/// vesk's parse entry on the argument vector cut from `data` at NUL bytes.
void check_parse(std::span<const std::uint8_t> data);
/// The runner's option processing on words and environment entries cut from `data`.
void check_options(std::span<const std::uint8_t> data);
/// The JSON lines and JUnit writers on names, messages and outputs cut from `data`.
void check_reports(std::span<const std::uint8_t> data);

}  // namespace fuzz
