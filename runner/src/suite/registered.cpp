// The registry of the cases written with RUNNER_CASE: the section in which the linker
// gathered the references to their descriptors, in the order of the statements.
#include "runner/suite.hpp"

// The bounds of the section, defined by the linker. Weak: a program without such cases
// has no section, and then no cases.
extern "C" {
extern const runner::CaseDescriptor* const __start_case_runner_cases[] __attribute__((weak));
extern const runner::CaseDescriptor* const __stop_case_runner_cases[] __attribute__((weak));
}

namespace runner {

Registry registered_cases() {
  if (__start_case_runner_cases == nullptr) return {};
  return Registry(__start_case_runner_cases, __stop_case_runner_cases);
}

}  // namespace runner
