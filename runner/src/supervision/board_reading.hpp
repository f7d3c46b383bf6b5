#pragma once
// Reading the run board and the capture files: each result once it is written, each start
// once recorded; nothing believed beyond what is possible.

#include <cstdint>
#include <string>

#include "supervision/supervised_run.hpp"

namespace runner::detail {

/// Reports what the workers recorded since the last look: finished cases (in completion
/// order), then the start of every case running now; names a lasting case's thread;
/// answers a worker waiting for its case's name to be out. An impossible value on the board
/// is kept in run.board_fault, and nothing more is read.
void look(SupervisedRun& run);

/// Everything worker `w`'s capture file holds from `begin` on.
std::string capture_from(const Worker& w, std::uint64_t begin);

}  // namespace runner::detail
