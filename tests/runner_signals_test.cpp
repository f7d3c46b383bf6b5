// The signal table against the system's own names: every line that names a signal takes its
// words from there.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <string_view>

#include "core/signals.hpp"

namespace {

using namespace runner::detail;

TEST(SignalTable, EveryStandardSignalHasItsSystemName) {
  for (int sig = 1; sig < 32; ++sig) {
    const char* abbrev = ::sigabbrev_np(sig);
    ASSERT_NE(abbrev, nullptr) << sig;
    std::string expected = "SIG" + std::string(abbrev);
    // The C library names 29 by its older alias.
    if (sig == SIGIO && expected == "SIGPOLL") expected = "SIGIO";
    EXPECT_EQ(signal_name(sig), expected) << sig;
    EXPECT_FALSE(signal_meaning(sig).empty()) << expected;
    char buf[64];
    EXPECT_EQ(signal_text(sig, buf), expected + " (" + std::string(signal_meaning(sig)) + ")");
    EXPECT_EQ(signal_words(sig), "signal " + std::to_string(sig) + " (" + expected + ": " +
                                     std::string(signal_meaning(sig)) + ")");
  }
}

TEST(SignalTable, ARealTimeSignalIsNamedByItsNumber) {
  for (const int sig : {SIGRTMIN, SIGRTMIN + 4, SIGRTMAX}) {
    EXPECT_TRUE(signal_name(sig).empty()) << sig;
    char buf[64];
    EXPECT_EQ(signal_text(sig, buf), std::to_string(sig));
    EXPECT_EQ(signal_words(sig), "signal " + std::to_string(sig));
  }
}

}  // namespace
