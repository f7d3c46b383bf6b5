// 43 trivial cases declared the usual way; the framework's own main runs them.
#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include <doctest/doctest.h>

#include "cases43.hpp"

#define BENCH_CASE(name) \
  TEST_CASE(#name) {}
BENCH_43_CASES(BENCH_CASE)
