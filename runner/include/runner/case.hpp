#pragma once
// Case descriptors: constant records built into the program; the runner refers to them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace runner {

/// What a case entry returns: no value on success, else the failure text.
using EntryResult = std::optional<std::string>;
/// A case entry: a plain function without arguments.
using CaseEntry = EntryResult (*)();

/// Whether a case is expected to fail, and with which message.
enum class ExpectedFailure { no, yes, yes_with_message };

/// What sort of case a descriptor names.
enum class CaseKind { unit, integration, documentation_example, unknown };

/// One case as the program declares it.
struct CaseDescriptor {
  std::string_view name;
  bool ignored = false;
  std::optional<std::string_view> ignore_message;
  std::string_view source_path;
  std::uint32_t start_line = 0;
  std::uint32_t start_column = 0;
  std::uint32_t end_line = 0;
  std::uint32_t end_column = 0;
  ExpectedFailure expected_failure = ExpectedFailure::no;
  /// Message the failure must contain when expected_failure is yes_with_message.
  std::string_view expected_message;
  bool compile_fail = false;
  bool no_run = false;
  CaseKind kind = CaseKind::unit;
  CaseEntry entry = nullptr;
};

/// The registry: references to descriptors in the order the runner lists and starts them.
using Registry = std::span<const CaseDescriptor* const>;

}  // namespace runner
