// BENCH_CASES trivial cases, each registered through the framework's own registration call
// (a loop instead of as many macros, which would take long to compile), then a default run.
#include <gtest/gtest.h>

#include "case_count.hpp"

namespace {

class Trivial : public testing::Test {
 public:
  void TestBody() override {}
};

}  // namespace

int main(int argc, char** argv) {
  const std::size_t count = bench::case_count();
  for (std::size_t i = 0; i < count; ++i) {
    char name[32];
    bench::case_name(i, name);
    testing::RegisterTest("Synthetic", name, nullptr, nullptr, __FILE__, __LINE__,
                          []() -> Trivial* { return new Trivial; });
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
