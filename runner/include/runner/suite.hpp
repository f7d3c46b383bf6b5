#pragma once
// Cases in one statement each, registered where they are written:
//
//   RUNNER_CASE(adds_up) { runner::check_eq(1 + 1, 2); }
//   RUNNER_CASE(needs_network, runner::ignored("no network in CI")) { ... }
//
// Each statement places a constant descriptor of the case and a reference to it in a
// section of the program that the linker gathers; that section is the registry, as it is.
// Link the library's ready main (case_runner::main) or call
// runner::run_tests(runner::registered_cases()) from a suite main given to start().

#include <concepts>
#include <optional>
#include <string_view>

#include "case.hpp"
#include "checks.hpp"
#include "runtime.hpp"

namespace runner {

/// A mark given after a case's name in RUNNER_CASE.
struct CaseMark {
  enum class Kind { ignored, expected_failure };
  Kind kind = Kind::ignored;
  std::optional<std::string_view> text;
};

/// The case is not run unless the run asks for ignored cases (--ignored,
/// --include-ignored); the reports give `reason`.
constexpr CaseMark ignored(std::string_view reason) { return {CaseMark::Kind::ignored, reason}; }
/// The case is not run unless the run asks for ignored cases.
constexpr CaseMark ignored() { return {CaseMark::Kind::ignored, std::nullopt}; }
/// The case passes only when it fails, and only when its failure message contains `text`.
constexpr CaseMark expect_failure(std::string_view text) {
  return {CaseMark::Kind::expected_failure, text};
}
/// The case passes only when it fails, whatever the message.
constexpr CaseMark expect_failure() { return {CaseMark::Kind::expected_failure, std::nullopt}; }

/// The cases this program wrote with RUNNER_CASE, in the order of the statements: in each
/// file as written, the files in the order the linker took them. The order in which the
/// runner lists them, shards them and starts them.
Registry registered_cases();

namespace detail {

/// A case entry around a body: a body that returns has passed.
template <void (*Body)()>
EntryResult call_case_body() {
  Body();
  return std::nullopt;
}

/// Sets what `mark` says on `desc`.
constexpr void apply_mark(CaseDescriptor& desc, const CaseMark& mark) {
  switch (mark.kind) {
    case CaseMark::Kind::ignored:
      desc.ignored = true;
      desc.ignore_message = mark.text;
      break;
    case CaseMark::Kind::expected_failure:
      desc.expected_failure = mark.text ? ExpectedFailure::yes_with_message : ExpectedFailure::yes;
      desc.expected_message = mark.text.value_or(std::string_view());
      break;
  }
}

/// The descriptor of a case written with RUNNER_CASE at `where`.
template <std::same_as<CaseMark>... Marks>
constexpr CaseDescriptor describe_case(std::string_view name, SourceLocation where,
                                       CaseEntry entry, Marks... marks) {
  CaseDescriptor desc{};
  desc.name = name;
  desc.source_path = where.file;
  desc.start_line = desc.end_line = where.line;
  desc.start_column = desc.end_column = where.column;
  desc.kind = CaseKind::unit;
  desc.entry = entry;
  (apply_mark(desc, marks), ...);
  return desc;
}

}  // namespace detail
}  // namespace runner

// Where RUNNER_CASE puts the reference to a case's descriptor. `used` and `retain` keep it
// through the compiler and a linker that collects unused sections; GCC's `no_reorder` keeps
// the statements' order in the section, which clang keeps anyway.
#if __has_cpp_attribute(gnu::retain)
#define RUNNER_DETAIL_RETAIN , gnu::retain
#else
#define RUNNER_DETAIL_RETAIN
#endif
#if defined(__clang__)
#define RUNNER_DETAIL_NO_REORDER
#else
#define RUNNER_DETAIL_NO_REORDER , gnu::no_reorder
#endif
#define RUNNER_DETAIL_CASE_SECTION \
  [[gnu::used RUNNER_DETAIL_RETAIN RUNNER_DETAIL_NO_REORDER, gnu::section("case_runner_cases")]]
// The descriptors in a section of their own beside it: a run reads both, and pages that lie
// together are faulted in together (elsewhere, the references would sit apart from the
// program's other constant data, on pages of their own).
#define RUNNER_DETAIL_DESCRIPTOR_SECTION [[gnu::section("case_runner_descriptors")]]

/// Defines a case named `name` (an identifier) with the body that follows, and registers
/// it; marks may follow the name: runner::ignored("reason"), runner::expect_failure("text").
/// At namespace scope. A name is the program's once: a second case of that name, in any
/// file or namespace, defines runner_case_name_<name> again, which the compiler or the
/// linker refuses.
#define RUNNER_CASE(name, ...)                                                                 \
  extern "C" const char runner_case_name_##name = 0;                                           \
  static void runner_case_##name();                                                            \
  RUNNER_DETAIL_DESCRIPTOR_SECTION static constexpr ::runner::CaseDescriptor                 \
      runner_case_##name##_descriptor =                                                        \
      ::runner::detail::describe_case(#name, ::runner::SourceLocation::current(),              \
                                      &::runner::detail::call_case_body<runner_case_##name>    \
                                      __VA_OPT__(, ) __VA_ARGS__);                             \
  RUNNER_DETAIL_CASE_SECTION static const ::runner::CaseDescriptor* const                     \
      runner_case_##name##_entry = &runner_case_##name##_descriptor;                           \
  static void runner_case_##name()
