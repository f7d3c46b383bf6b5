// The thread record.

#include "core/thread_record.hpp"

#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace runner::detail {
namespace {

struct ThreadRecord {
  const char* name = nullptr;
  std::size_t name_size = 0;
  /// The name the kernel has for this thread, as set_os_thread_name last gave it.
  char os_name[16] = {};
  long tid = 0;
};

thread_local constinit ThreadRecord current{};

constexpr std::string_view unnamed = "<unnamed>";

}  // namespace

void set_thread_record_name(std::string_view name) {
  current.name = name.data();
  current.name_size = name.size();
}

void set_os_thread_name(std::string_view name) {
  char os_name[sizeof current.os_name] = {};  // the kernel keeps 15 bytes and the terminator
  std::memcpy(os_name, name.data(), std::min(name.size(), sizeof os_name - 1));
  // Always the call: the code that ran before may have renamed the thread itself.
  std::memcpy(current.os_name, os_name, sizeof os_name);
  ::prctl(PR_SET_NAME, os_name, 0, 0, 0);
}

std::string_view thread_name() {
  return current.name ? std::string_view(current.name, current.name_size) : unnamed;
}

long thread_id() {
  if (current.tid == 0) current.tid = static_cast<long>(::gettid());
  return current.tid;
}

void reset_thread_record() { current = ThreadRecord{}; }

KeepThreadRecord::KeepThreadRecord()
    : name_(current.name), name_size_(current.name_size), os_name_{} {
  ::prctl(PR_GET_NAME, os_name_, 0, 0, 0);
}

KeepThreadRecord::~KeepThreadRecord() {
  current.name = name_;
  current.name_size = name_size_;
  set_os_thread_name(std::string_view(os_name_, ::strnlen(os_name_, sizeof os_name_)));
}

}  // namespace runner::detail
