#pragma once
// The processes a case left running: the worker's children (and theirs) still alive when
// the case ends. A case that started none pays one system call to learn so; a case too quick
// to have started one pays nothing.

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace runner::detail {

/// Adds the children of every thread of process `pid` ("self": this one) to `out`, up to a
/// bound that no search outgrows.
void add_children(const std::string& pid, std::vector<pid_t>& out);
/// Adds the children of this process's main thread and of the calling thread to `out`: where
/// the processes a thread forked, and the orphans this process adopts, are listed.
void add_own_children(std::vector<pid_t>& out);
/// Adds the descendants of the processes in `found` to it, generation after generation, up
/// to the same bound.
void add_descendants(std::vector<pid_t>& found);
/// The command name of a live process; empty for one that ended (a zombie, or gone).
std::string live_name(pid_t pid);

/// A list such as "1234 (sleep), 1240 (sh)": a bounded number named, every one counted.
class ProcessNames {
 public:
  void add(pid_t pid, std::string_view name);
  std::size_t count() const { return count_; }
  /// The list, with ", ..." after it when some were only counted.
  std::string text() const;

 private:
  std::string named_;
  std::size_t count_ = 0;
};

class LeftProcesses {
 public:
  /// The note for the case that just ended: "note: the case left 2 processes running: 1234
  /// (sleep), 1240 (sh)", naming the live descendants not named for an earlier case; empty
  /// when there are none.
  std::string note_new();

 private:
  /// Descendants named already: a process left by one case is that case's, not the next's.
  std::vector<pid_t> named_;
};

}  // namespace runner::detail
