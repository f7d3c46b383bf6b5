// Finding the processes a case left running.

#include "worker/left_processes.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace runner::detail {
namespace {

/// Processes looked at, at most: a fork bomb does not make the worker's search endless.
constexpr std::size_t most_looked_at = 4096;
/// Processes named in a note, at most; the rest are counted.
constexpr std::size_t most_named = 32;

/// The whole of a small file under /proc; empty when it cannot be read.
std::string read_small(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buf[4096];
  ssize_t n = 0;
  while ((n = ::read(fd, buf, sizeof buf)) > 0 && text.size() < 1 << 20) {
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

/// The numbers of a children list ("12 34 "), up to the bound.
void add_listed(const std::string& list, std::vector<pid_t>& out) {
  const char* at = list.c_str();
  char* end = nullptr;
  for (long child = std::strtol(at, &end, 10); end != at; child = std::strtol(at, &end, 10)) {
    if (out.size() >= most_looked_at) break;
    out.push_back(static_cast<pid_t>(child));
    at = end;
  }
}

}  // namespace

void add_children(const std::string& pid, std::vector<pid_t>& out) {
  const std::string tasks = "/proc/" + pid + "/task";
  DIR* dir = ::opendir(tasks.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    add_listed(read_small(tasks + "/" + entry->d_name + "/children"), out);
  }
  ::closedir(dir);
}

void add_own_children(std::vector<pid_t>& out) {
  const auto add_list = [&out](long tid) {
    add_listed(read_small("/proc/self/task/" + std::to_string(tid) + "/children"), out);
  };
  const long leader = ::getpid();
  const long self = ::gettid();
  add_list(leader);
  if (self != leader) add_list(self);
}

void add_descendants(std::vector<pid_t>& found) {
  for (std::size_t i = 0; i < found.size() && found.size() < most_looked_at; ++i) {
    add_children(std::to_string(found[i]), found);
  }
}

std::string live_name(pid_t pid) {
  const std::string stat = read_small("/proc/" + std::to_string(pid) + "/stat");
  // "pid (comm) state ...": the name may hold parentheses, the last ')' ends it.
  const std::size_t open = stat.find('(');
  const std::size_t close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open ||
      close + 2 >= stat.size()) {
    return {};
  }
  const char state = stat[close + 2];
  if (state == 'Z' || state == 'X' || state == 'x') return {};
  std::string name = stat.substr(open + 1, close - open - 1);
  // A process names itself: no control byte of its name may break the note's one line.
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return name;
}

void ProcessNames::add(pid_t pid, std::string_view name) {
  if (++count_ > most_named) return;
  if (!named_.empty()) named_ += ", ";
  named_ += std::to_string(pid);
  named_ += " (";
  named_ += name;
  named_ += ')';
}

std::string ProcessNames::text() const { return count_ > most_named ? named_ + ", ..." : named_; }

std::string LeftProcesses::note_new() {
  // The one call a case that started no process pays: no child at all, alive or not.
  siginfo_t info{};
  if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT | __WALL) != 0) return {};
  std::vector<pid_t> found;
  add_children("self", found);
  add_descendants(found);
  ProcessNames names;
  std::vector<pid_t> alive;
  for (const pid_t pid : found) {
    const std::string name = live_name(pid);
    if (name.empty()) continue;
    alive.push_back(pid);
    if (std::find(named_.begin(), named_.end(), pid) == named_.end()) names.add(pid, name);
  }
  // Those that ended leave the list: their numbers may come back as new processes.
  named_ = std::move(alive);
  if (names.count() == 0) return {};
  return "note: the case left " + std::to_string(names.count()) +
         (names.count() == 1 ? " process running: " : " processes running: ") + names.text();
}

}  // namespace runner::detail
