// Running the cases in this process. Capture works on the descriptors, as in a worker
// process: for each case, descriptors 1 and 2 point at a capture file and come back after
// it, so the report, written between cases, reaches the console. That is why the cases run
// one at a time here: the descriptors are the process's, not a thread's.

#include "worker/in_process.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/thread_record.hpp"
#include "worker/capture_file.hpp"
#include "worker/case_run.hpp"
#include "worker/crash_hooks.hpp"

namespace runner::detail {
namespace {

/// A capture file that descriptors 1 and 2 point at while a case runs.
class Capture {
 public:
  Capture() {
    file_ = make_capture_file();
    console_out_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    console_err_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  }
  ~Capture() {
    for (const int fd : {file_, console_out_, console_err_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  bool usable() const { return file_ >= 0 && console_out_ >= 0 && console_err_ >= 0; }

  /// From here on the case's output lands in the file: at its end, wherever an earlier case
  /// left the position.
  void begin() {
    const off_t end = ::lseek(file_, 0, SEEK_END);
    begin_ = end < 0 ? 0 : static_cast<std::uint64_t>(end);
    ::dup2(file_, STDOUT_FILENO);
    ::dup2(file_, STDERR_FILENO);
    set_console_stderr(console_err_);
  }

  /// Puts the console back and returns what the case wrote.
  std::string end() {
    ::dup2(console_out_, STDOUT_FILENO);
    ::dup2(console_err_, STDERR_FILENO);
    set_console_stderr(STDERR_FILENO);
    // A case that moved the position back shows what lies past its start.
    const std::int64_t at = capture_position(file_);
    const std::uint64_t end = at >= 0 && static_cast<std::uint64_t>(at) >= begin_
                                  ? static_cast<std::uint64_t>(at)
                                  : UINT64_MAX;
    // The file's position may move while holes are looked for: the next case starts at
    // the end anyway.
    return read_capture(file_, begin_, end - begin_, true).text;
  }

 private:
  int file_ = -1;
  int console_out_ = -1;
  int console_err_ = -1;
  std::uint64_t begin_ = 0;
};

}  // namespace

bool run_in_this_process(CaseList cases, const ExecConfig& config, ReportDesk& desk) {
  const KeepThreadRecord keep;  // the calling thread goes on after the cases
  const AltStack alt_stack;     // a stack overflow is reported, not silent
  std::optional<Capture> capture;
  if (config.capture) capture.emplace();
  for (std::size_t i = 0; i < cases.size() && !desk.halted(); ++i) {
    if (config.fail_fast && desk.summary().failed > 0) break;
    const CaseDescriptor& desc = *cases[i];
    if (!config.runs(desc)) {
      Finished done = unrun_result(i, desc, config);
      desk.deliver(done);
      continue;
    }
    // The name goes out before the case starts, and before anything the case writes.
    desk.announce(i);
    desk.commit();
    if (desk.halted()) break;
    Finished done;
    done.index = i;
    const bool captured = capture && capture->usable();
    if (captured) capture->begin();
    guard_exit_during(&desc.name);
    // A debugger or `top` stopped inside the case shows its name.
    set_os_thread_name(desc.name);
    CaseEnd end = run_case(desc, config);
    guard_exit_during(nullptr);
    if (captured) done.output = capture->end();
    done.outcome = end.outcome;
    done.message = std::move(end.message);
    done.time = end.time;
    desk.deliver(done);
  }
  desk.commit();
  return false;
}

}  // namespace runner::detail
