#pragma once
// The 43 trivial cases of each peer's small program: as many as cli_parse runs.
// clang-format off
#define BENCH_43_CASES(X) \
  X(case_01) X(case_02) X(case_03) X(case_04) X(case_05) X(case_06) X(case_07) X(case_08) \
  X(case_09) X(case_10) X(case_11) X(case_12) X(case_13) X(case_14) X(case_15) X(case_16) \
  X(case_17) X(case_18) X(case_19) X(case_20) X(case_21) X(case_22) X(case_23) X(case_24) \
  X(case_25) X(case_26) X(case_27) X(case_28) X(case_29) X(case_30) X(case_31) X(case_32) \
  X(case_33) X(case_34) X(case_35) X(case_36) X(case_37) X(case_38) X(case_39) X(case_40) \
  X(case_41) X(case_42) X(case_43)
// clang-format on
