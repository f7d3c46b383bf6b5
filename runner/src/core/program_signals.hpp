#pragma once
// The dispositions the program gave the signals the runner takes over (a terminal's stop
// signals, SIGPIPE), kept before the runner changes them, so that a worker process hands
// each case the program's own: a case, and every process it starts, sees what a plain
// program would, nothing ignored that it did not ignore itself.

namespace runner::detail {

/// Keeps the program's dispositions of the signals the runner takes over; the first call
/// counts, later ones keep what the first saw.
void keep_program_signals();
/// Gives those signals back the dispositions keep_program_signals() saw (the defaults when it
/// was never called).
void restore_program_signals();

}  // namespace runner::detail
