// 43 trivial cases declared the usual way; the framework's own main runs them.
#define CATCH_CONFIG_MAIN
#include <catch2/catch.hpp>

#include "cases43.hpp"

#define BENCH_CASE(name) \
  TEST_CASE(#name) {}
BENCH_43_CASES(BENCH_CASE)
