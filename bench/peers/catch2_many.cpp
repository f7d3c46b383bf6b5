// BENCH_CASES trivial cases, each registered through the call the framework's case macro
// makes, then a default run.
#define CATCH_CONFIG_RUNNER
#include <catch2/catch.hpp>

#include "case_count.hpp"

namespace {

void trivial() {}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t count = bench::case_count();
  for (std::size_t i = 0; i < count; ++i) {
    char name[32];
    bench::case_name(i, name);
    const Catch::AutoReg registered(Catch::makeTestInvoker(&trivial),
                                    Catch::SourceLineInfo(__FILE__, __LINE__), Catch::StringRef(),
                                    Catch::NameAndTags{Catch::StringRef(name)});
  }
  return Catch::Session().run(argc, argv);
}
