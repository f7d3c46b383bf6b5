// 43 trivial cases declared the usual way; the framework's own main runs them.
#include <gtest/gtest.h>

#include "cases43.hpp"

#define BENCH_CASE(name) \
  TEST(Trivial, name) {}
BENCH_43_CASES(BENCH_CASE)
