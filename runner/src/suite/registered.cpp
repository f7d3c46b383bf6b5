// The registry of the cases written with RUNNER_CASE: the linker gathers the references to
// their descriptors in one section, read here once and put in name order.
#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "runner/suite.hpp"

// The bounds of the section, defined by the linker. Weak: a program without such cases
// has no section, and then no cases.
extern "C" {
extern const runner::CaseDescriptor* const __start_case_runner_cases[] __attribute__((weak));
extern const runner::CaseDescriptor* const __stop_case_runner_cases[] __attribute__((weak));
}

namespace runner {
namespace {

bool name_before(const CaseDescriptor* a, const CaseDescriptor* b) { return a->name < b->name; }

std::string position(const CaseDescriptor& desc) {
  return std::string(desc.source_path) + ':' + std::to_string(desc.start_line) + ':' +
         std::to_string(desc.start_column);
}

/// Fails (outside any case) when two neighbours of the sorted list share a name.
void refuse_twins(const std::vector<const CaseDescriptor*>& sorted) {
  const auto twin = std::adjacent_find(sorted.begin(), sorted.end(),
                                       [](const auto* a, const auto* b) { return a->name == b->name; });
  if (twin == sorted.end()) return;
  // The later position in the message and as the failure's place, whatever the sort did.
  const CaseDescriptor* first = twin[0];
  const CaseDescriptor* again = twin[1];
  const auto place = [](const CaseDescriptor* d) {
    return std::tuple(d->source_path, d->start_line, d->start_column);
  };
  if (place(again) < place(first)) std::swap(first, again);
  // source_path is the statement's __FILE__, a string literal.
  fail("two cases are named '" + std::string(first->name) + "': at " + position(*first) +
           " and at " + position(*again),
       SourceLocation{again->source_path.data(), again->start_line, again->start_column});
}

Registry in_name_order(Registry written) {
  // Cases written in name order, in one file or in files linked in that order, are already
  // so in the section: it is the registry itself, and nothing is copied.
  if (std::adjacent_find(written.begin(), written.end(), [](const auto* a, const auto* b) {
        return !name_before(a, b);
      }) == written.end()) {
    return written;
  }
  static std::vector<const CaseDescriptor*> sorted;
  sorted.assign(written.begin(), written.end());
  std::sort(sorted.begin(), sorted.end(), name_before);
  refuse_twins(sorted);
  return sorted;
}

}  // namespace

Registry registered_cases() {
  if (__start_case_runner_cases == nullptr) return {};
  static const Registry registry = in_name_order(
      Registry(__start_case_runner_cases, __stop_case_runner_cases));
  return registry;
}

}  // namespace runner
