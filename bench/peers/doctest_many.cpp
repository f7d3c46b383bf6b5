// BENCH_CASES trivial cases, each registered through the call the framework's case macro
// makes, then a default run.
#define DOCTEST_CONFIG_IMPLEMENT
#include <doctest/doctest.h>

#include <string>
#include <vector>

#include "case_count.hpp"

namespace {

void trivial() {}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t count = bench::case_count();
  // The framework keeps the name's pointer: the names stay alive for the whole run.
  std::vector<std::string> names;
  names.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    char name[32];
    bench::case_name(i, name);
    doctest::detail::regTest(
        doctest::detail::TestCase(trivial, __FILE__, __LINE__,
                                  doctest_detail_test_suite_ns::getCurrentTestSuite()) *
        names.emplace_back(name).c_str());
  }
  doctest::Context context(argc, argv);
  return context.run();
}
