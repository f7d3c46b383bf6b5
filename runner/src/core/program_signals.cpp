// The program's own signal dispositions.

#include "core/program_signals.hpp"

#include <signal.h>

#include <cstddef>
#include <iterator>

namespace runner::detail {
namespace {

// Saves the current actions of four signals in one function-local static on the first keep call
// and later reinstalls them, or the defaults if nothing was kept, so keeping has to come before
// the runner installs actions of its own.
constexpr int taken_over[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

struct Kept {
  bool kept = false;
  struct sigaction action[std::size(taken_over)] {};
};

Kept& kept() {
  static Kept saved;
  return saved;
}

}  // namespace

void keep_program_signals() {
  Kept& saved = kept();
  if (saved.kept) return;
  for (std::size_t i = 0; i < std::size(taken_over); ++i) {
    // A null new action makes this a pure query: keeping changes no disposition.
    if (::sigaction(taken_over[i], nullptr, &saved.action[i]) != 0) {
      saved.action[i] = {};
      saved.action[i].sa_handler = SIG_DFL;
    }
  }
  saved.kept = true;
}

void restore_program_signals() {
  const Kept& saved = kept();
  for (std::size_t i = 0; i < std::size(taken_over); ++i) {
    struct sigaction action {};
    if (saved.kept) {
      action = saved.action[i];
    } else {
      action.sa_handler = SIG_DFL;
      sigemptyset(&action.sa_mask);
    }
    ::sigaction(taken_over[i], &action, nullptr);
  }
}

}  // namespace runner::detail
