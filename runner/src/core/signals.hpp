#pragma once
// Every signal's name and words, once: each message that names a signal takes them from here.

#include <string>
#include <string_view>

namespace runner::detail {

/// "SIGSEGV", or empty for a signal without a name of its own (a real-time one).
std::string_view signal_name(int sig);
/// "invalid memory access", or empty with the name.
std::string_view signal_meaning(int sig);
/// "SIGSEGV (invalid memory access)"; "40" for a signal without a name. Built from
/// literals into `buf` only, so a signal handler may call it; returns the text.
std::string_view signal_text(int sig, char (&buf)[64]);
/// "signal 11 (SIGSEGV: invalid memory access)".
std::string signal_words(int sig);

}  // namespace runner::detail
