// The execution engine. Workers take cases in start order from a shared counter and queue
// their results; the coordinating thread alone talks to the reporter, one batch at a time,
// so the report needs no locks and trivial cases do not pay a wake-up each.

#include "execute.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

#include "runtime_private.hpp"
#include "thread_state.hpp"

namespace runner::detail {
namespace {

using std::chrono::steady_clock;
constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
/// A case that ran this long is reported at once instead of with the next batch.
constexpr auto slow_case = std::chrono::milliseconds(1);
/// Longest wait of the coordinator: queued results and long-running cases are seen this soon.
constexpr auto poll_interval = std::chrono::milliseconds(10);
/// Queued results that wake the coordinator even when each case was quick.
constexpr std::size_t batch_size = 64;

constexpr std::string_view foreign_exception =
    "the case threw an exception of a type not derived from std::exception";

/// A finished case on its way from a worker to the coordinator.
struct Finished {
  std::size_t index = 0;
  Outcome outcome = Outcome::ok;
  std::string message;
  std::string output;
  std::optional<std::chrono::nanoseconds> time;
};

/// How a case entry ended.
struct EntryEnd {
  bool aborted = false;
  /// The abort message or the failure text the entry returned.
  std::optional<std::string> message;
};

void write_stderr(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

/// Files the failure report into the captured output, or onto stderr when not capturing.
void report_failure(std::string* captured, std::string_view message, FailurePosition where,
                    const Trace* trace) {
  try {
    if (captured != nullptr) {
      append_failure_report(*captured, message, where, trace);
    } else {
      std::string text;
      append_failure_report(text, message, where, trace);
      write_stderr(text);
    }
  } catch (...) {
    // Out of memory while reporting: the case still counts as failed.
  }
}

/// Calls the entry; whatever it throws stays here.
EntryEnd invoke(const CaseDescriptor& desc, std::string* captured) {
  const FailurePosition case_position{desc.source_path, desc.start_line, desc.start_column};
  try {
    EntryResult result = call_case_entry(desc.entry);
    return EntryEnd{false, std::move(result)};
  } catch (const CaseAbort& abort) {
    report_failure(captured, abort.message,
                   {abort.where.file, abort.where.line, abort.where.column}, &abort.trace);
    return EntryEnd{true, abort.message};
  } catch (const std::exception& error) {
    report_failure(captured, error.what(), case_position, nullptr);
    return EntryEnd{true, std::string(error.what())};
  } catch (...) {
    report_failure(captured, foreign_exception, case_position, nullptr);
    return EntryEnd{true, std::string(foreign_exception)};
  }
}

/// The outcome of an entry, held against the case's expected-failure mark.
Outcome judge(const CaseDescriptor& desc, EntryEnd& end, std::string& message) {
  const bool failed = end.aborted || end.message.has_value();
  if (desc.expected_failure == ExpectedFailure::no) {
    if (end.aborted) return Outcome::failed;
    if (end.message) {
      message = std::move(*end.message);
      return Outcome::failed_with_message;
    }
    return Outcome::ok;
  }
  if (!failed) {
    message = "the case passed but was marked as expected to fail";
    return Outcome::failed_with_message;
  }
  if (desc.expected_failure == ExpectedFailure::yes ||
      end.message->find(desc.expected_message) != std::string::npos) {
    return Outcome::ok;
  }
  message = "the case failed as expected, but its message lacks the expected text\n"
            "      message: `" + *end.message + "`\n"
            "expected text: `" + std::string(desc.expected_message) + "`";
  return Outcome::failed_with_message;
}

class Engine {
 public:
  Engine(const std::vector<CaseDescriptor>& cases, const ExecConfig& config, Reporter& reporter,
         ReportOutput& output)
      : cases_(cases), config_(config), reporter_(reporter), output_(output) {}

  RunSummary run() {
    const auto start = config_.clock();
    const std::size_t runnable = static_cast<std::size_t>(
        std::count_if(cases_.begin(), cases_.end(), [](const CaseDescriptor& d) { return !d.ignored; }));
    const std::size_t threads = std::min(config_.workers, runnable);
    if (threads == 0) {
      run_in_order();  // nothing runs: every case is ignored
    } else if (config_.workers == 1) {
      std::thread worker([this] {
        AltStack alt_stack;
        run_in_order();
      });
      worker.join();
    } else {
      run_parallel(threads);
    }
    summary_.total = cases_.size();
    summary_.elapsed = config_.clock() - start;
    return summary_;
  }

 private:
  struct Slot {
    std::size_t index = none;
    steady_clock::time_point start;
    bool warned = false;
  };

  /// Runs one case on the calling worker thread.
  Finished run_case(std::size_t index) {
    const CaseDescriptor& desc = cases_[index];
    Finished done;
    done.index = index;
    if (desc.ignored) {
      done.outcome = Outcome::ignored;
      if (desc.ignore_message) done.message = *desc.ignore_message;
      return done;
    }
    if (desc.no_run) return done;  // compiled, never run: counts as passed
    set_thread_name(desc.name);
    std::string* captured = config_.capture ? &done.output : nullptr;
    const bool timed = config_.report_time || config_.time_limit.has_value();
    const auto started = timed ? config_.clock() : std::chrono::nanoseconds{0};
    set_capture_target(captured);
    EntryEnd end = invoke(desc, captured);
    set_capture_target(nullptr);
    if (timed) done.time = config_.clock() - started;
    if (!config_.capture) std::fflush(stdout);  // keep pass-through output ahead of the report
    done.outcome = judge(desc, end, done.message);
    if (done.outcome == Outcome::ok && config_.time_limit && done.time >= *config_.time_limit) {
      done.outcome = Outcome::time_failed;
    }
    return done;
  }

  /// Passes a result to the reporter and counts it (coordinating thread only).
  void report(Finished& done) {
    announce_started(done.index + 1);
    switch (done.outcome) {
      case Outcome::ok: ++summary_.passed; break;
      case Outcome::ignored: ++summary_.ignored; break;
      default: ++summary_.failed; break;
    }
    const CaseResult result{cases_[done.index], done.outcome, std::move(done.message),
                            std::move(done.output),
                            config_.report_time ? done.time : std::nullopt};
    reporter_.case_result(result);
  }

  /// Emits case_start for every case before `end` not yet announced.
  void announce_started(std::size_t end) {
    for (; announced_ < end; ++announced_) reporter_.case_start(cases_[announced_]);
  }

  bool should_stop() const {
    return output_.failed() || (config_.fail_fast && summary_.failed > 0);
  }

  /// One case after another in start order, reporting from the same thread.
  void run_in_order() {
    for (std::size_t i = 0; i < cases_.size() && !should_stop(); ++i) {
      announce_started(i + 1);
      output_.commit();  // the case's name is visible while it runs
      Finished done = run_case(i);
      report(done);
    }
    output_.commit();
  }

  void run_parallel(std::size_t threads) {
    slots_.assign(threads, Slot{});
    announce_started(threads);
    output_.commit();
    std::vector<std::thread> workers;
    workers.reserve(threads);
    for (std::size_t s = 0; s < threads; ++s) workers.emplace_back([this, s] { work(s); });
    coordinate();
    for (std::thread& t : workers) t.join();
  }

  /// Hands the next case to worker `slot`, or none (lock held).
  std::size_t take(std::size_t slot) {
    Slot& s = slots_[slot];
    if (stop_ || next_ == cases_.size()) {
      s.index = none;
      return none;
    }
    s = Slot{next_++, steady_clock::now(), false};
    return s.index;
  }

  void work(std::size_t slot) {
    AltStack alt_stack;
    std::unique_lock lock(mutex_);
    std::size_t index = take(slot);
    lock.unlock();
    while (index != none) {
      Finished done = run_case(index);
      lock.lock();
      const bool slow = steady_clock::now() - slots_[slot].start >= slow_case;
      queue_.push_back(std::move(done));
      index = take(slot);
      const bool wake = waiting_ && (slow || index == none || queue_.size() >= batch_size);
      lock.unlock();
      if (wake) wakeup_.notify_one();
    }
  }

  /// Collects running cases that passed the long-running mark (lock held).
  void collect_late(std::vector<std::size_t>& late) {
    const auto now = steady_clock::now();
    if (now - last_check_ < poll_interval) return;
    last_check_ = now;
    for (Slot& s : slots_) {
      if (s.index != none && !s.warned && now - s.start >= config_.long_running) {
        s.warned = true;
        late.push_back(s.index);
      }
    }
  }

  void coordinate() {
    std::vector<Finished> batch;
    std::vector<std::size_t> late;
    std::size_t reported = 0;
    for (;;) {
      std::size_t taken = 0;
      {
        std::unique_lock lock(mutex_);
        for (;;) {
          collect_late(late);
          if (!queue_.empty() || !late.empty()) break;
          if (reported == next_ && (stop_ || next_ == cases_.size())) return;
          waiting_ = true;
          wakeup_.wait_for(lock, poll_interval);
          waiting_ = false;
        }
        batch.swap(queue_);
        taken = next_;
      }
      announce_started(taken);
      for (const std::size_t index : late) reporter_.case_timeout(cases_[index]);
      late.clear();
      for (Finished& done : batch) report(done);
      reported += batch.size();
      batch.clear();
      output_.commit();
      if (should_stop()) {
        std::lock_guard lock(mutex_);
        stop_ = true;
      }
    }
  }

  const std::vector<CaseDescriptor>& cases_;
  const ExecConfig& config_;
  Reporter& reporter_;
  ReportOutput& output_;
  RunSummary summary_;
  std::size_t announced_ = 0;

  std::mutex mutex_;
  std::condition_variable wakeup_;
  // Guarded by mutex_:
  std::vector<Finished> queue_;
  std::vector<Slot> slots_;
  std::size_t next_ = 0;
  bool waiting_ = false;
  bool stop_ = false;
  steady_clock::time_point last_check_ = steady_clock::now();
};

}  // namespace

std::chrono::nanoseconds steady_now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
      steady_clock::now().time_since_epoch());
}

void ReportOutput::commit() {
  for (BatchSink* sink : sinks) sink->commit();
}

bool ReportOutput::failed() const {
  return std::any_of(sinks.begin(), sinks.end(), [](const BatchSink* s) { return s->error() != 0; });
}

RunSummary execute_cases(const std::vector<CaseDescriptor>& cases, const ExecConfig& config,
                         Reporter& reporter, ReportOutput& output) {
  return Engine(cases, config, reporter, output).run();
}

}  // namespace runner::detail
