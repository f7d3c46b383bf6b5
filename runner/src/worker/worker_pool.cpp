// The worker pool. Workers take cases in plan order from the board's shared counter and
// queue their results; the coordinating thread alone passes them on, one batch at a time,
// so the receiver needs no locks and trivial cases do not pay a wake-up each.

#include "worker/worker_pool.hpp"


#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "run/runtime_private.hpp"
#include "worker/thread_state.hpp"

namespace runner::detail {
namespace {

using std::chrono::steady_clock;
constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
/// A case that ran this long is reported at once instead of with the next batch.
constexpr auto slow_case = std::chrono::milliseconds(1);
/// Longest wait of the watching thread: queued results and long-running cases are seen this
/// soon; run in order, a case running this long has its "test NAME ..." pushed out.
constexpr auto poll_interval = std::chrono::milliseconds(10);
/// Queued results that wake the coordinator even when each case was quick.
constexpr std::size_t batch_size = 64;
/// A run still going after this long gets its threads: a worker and its watcher for a run
/// in order (a quick one starts none), the further workers of a run on several (a quick
/// one starts one).
/// A case that starts before this mark on the caller's thread and runs long goes unwatched
/// until it returns. (Run in order, the caller's thread hands over: the OS name of a
/// process's main thread costs several times that of another thread to set, here 2-3 us.)
constexpr auto helper_delay = std::chrono::milliseconds(1);

constexpr std::string_view foreign_exception =
    "the case threw an exception of a type not derived from std::exception";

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

/// Keeps the abort message for the expected-failure check; out of memory, an empty one.
void keep_message(EntryEnd& end, std::string_view message) noexcept {
  try {
    end.message.emplace(message);
  } catch (...) {
    end.message.emplace();
  }
}

/// Calls the entry; whatever it throws stays here.
EntryEnd invoke(const CaseDescriptor& desc, std::string* captured) {
  const FailurePosition case_position{desc.source_path, desc.start_line, desc.start_column};
  EntryEnd end;
  try {
    end.message = call_case_entry(desc.entry);
    return end;
  } catch (const CaseAbort& abort) {
    end.aborted = true;
    report_failure(captured, abort.message,
                   {abort.where.file, abort.where.line, abort.where.column}, &abort.trace);
    keep_message(end, abort.message);
  } catch (const std::exception& error) {
    end.aborted = true;
    report_failure(captured, error.what(), case_position, nullptr);
    keep_message(end, error.what());
  } catch (...) {
    end.aborted = true;
    report_failure(captured, foreign_exception, case_position, nullptr);
    keep_message(end, foreign_exception);
  }
  return end;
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

class Pool {
 public:
  Pool(CaseList cases, std::span<const std::size_t> plan,
       const ExecConfig& config, PoolEvents& events, WorkerBoard& board)
      : cases_(cases), plan_(plan), config_(config), events_(events), board_(board) {}

  void run() {
    const auto runnable = static_cast<std::size_t>(std::count_if(
        plan_.begin(), plan_.end(),
        [this](std::size_t i) { return !config_.is_ignored(*cases_[i]); }));
    const std::size_t threads = std::min({config_.workers, runnable, board_.size()});
    if (threads == 0) {
      report_all_ignored();
    } else if (config_.workers == 1) {
      run_sequential();
    } else if (!should_stop()) {  // a console that failed already: no case starts
      run_parallel(threads);
    }
  }

 private:
  /// One worker thread as the others see it; its own lock keeps workers from contending.
  struct alignas(64) Worker {
    std::mutex mutex;
    // Guarded by mutex:
    std::vector<Finished> queue;
    /// The plan position of the running case, or none.
    std::size_t position = none;
    steady_clock::time_point start;
    bool warned = false;
    /// The watcher has seen this case running for a poll interval.
    bool seen = false;
    WorkerSlot* slot = nullptr;
  };

  /// Runs the case at plan position `position` on the calling worker thread.
  Finished run_case(std::size_t position) {
    const std::size_t index = plan_[position];
    const CaseDescriptor& desc = *cases_[index];
    Finished done;
    done.index = index;
    if (config_.is_ignored(desc)) {
      done.outcome = Outcome::ignored;
      if (desc.ignore_message) done.message = *desc.ignore_message;
      return done;
    }
    if (desc.no_run) return done;  // compiled, never run: counts as passed
    set_thread_record_name(desc.name);
    // A debugger or `top` stopped inside the case shows its name (one system call).
    set_os_thread_name(desc.name);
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

  /// Passes a result on and counts a failure (reporting thread only).
  void report(Finished& done) {
    if (done.outcome != Outcome::ok && done.outcome != Outcome::ignored) ++failed_;
    events_.finished(done);
  }

  bool should_stop() const { return events_.halted() || (config_.fail_fast && failed_ > 0); }

  void report_all_ignored() {
    for (std::size_t i = 0; i < plan_.size() && !should_stop(); ++i) {
      board_.next().store(i + 1, std::memory_order_relaxed);
      events_.started(i + 1);
      Finished done = run_case(i);
      report(done);
    }
    events_.commit();
  }

  /// Registers the calling thread as worker `i` (its lock held).
  void register_worker(Worker& w, std::size_t i) {
    w.queue.reserve(batch_size * 2);
    w.slot = &board_.slot(i);
    w.slot->tid.store(static_cast<std::int32_t>(thread_id()), std::memory_order_relaxed);
    set_thread_slot(w.slot);
  }

  /// Marks `w` as running the case at `position` (or none) from now on (its lock held).
  void begin(Worker& w, std::size_t position, steady_clock::time_point now = steady_clock::now()) {
    w.position = position;
    w.warned = false;
    w.seen = false;
    w.start = now;
    // Start first, case second: a reader that sees the case sees a start no older than its own.
    if (position != none) {
      w.slot->since_ns.store(now.time_since_epoch().count(), std::memory_order_relaxed);
    }
    w.slot->running.store(position == none ? 0 : plan_[position] + 1, std::memory_order_release);
  }

  /// Looks at the running cases, at most once per poll interval: one that has run for a
  /// while, run in order, has its "test NAME ..." pushed out; one past the long-running
  /// mark is added to `late`.
  void watch(std::vector<std::size_t>* late) {
    const auto now = steady_clock::now();
    if (now - last_watch_ < poll_interval) return;
    last_watch_ = now;
    for (std::size_t i = 0; i < worker_count_; ++i) {
      Worker& w = workers_[i];
      std::lock_guard lock(w.mutex);
      if (w.position == none) continue;
      const auto running = now - w.start;
      if (!w.seen && running >= poll_interval) {
        w.seen = true;
        if (late == nullptr) events_.commit();
      }
      if (late != nullptr && !w.warned && running >= config_.long_running) {
        w.warned = true;
        late->push_back(plan_[w.position]);
      }
    }
  }

  void make_workers(std::size_t count) {
    workers_ = std::make_unique<Worker[]>(count);
    worker_count_ = count;
  }

  /// The cases in order: on this thread for a quick run; once the run lasts, on a worker
  /// thread that this thread watches.
  void run_sequential() {
    make_workers(1);
    std::size_t from = 0;
    {
      const KeepThreadRecord keep;  // this thread goes on after the cases
      from = work_in_order(0, run_start_ + helper_delay);
    }
    if (from == plan_.size()) return;
    std::thread worker([this, from] { work_in_order(from, steady_clock::time_point::max()); });
    watch_until_finished();
    worker.join();
  }

  void watch_until_finished() {
    std::unique_lock lock(wait_mutex_);
    while (!finished_) {
      wakeup_.wait_for(lock, poll_interval);
      lock.unlock();
      watch(nullptr);
      lock.lock();
    }
  }

  /// Runs and reports the cases from plan position `from` in order, under the worker's lock,
  /// until one would start at or after `until`; returns its position, or the plan's size
  /// once the run is over.
  std::size_t work_in_order(std::size_t from, steady_clock::time_point until) {
    AltStack alt_stack;
    Worker& w = workers_[0];
    std::unique_lock lock(w.mutex);
    register_worker(w, 0);
    for (std::size_t i = from; i < plan_.size() && !should_stop(); ++i) {
      const auto now = steady_clock::now();
      if (now >= until) return i;
      board_.next().store(i + 1, std::memory_order_relaxed);
      events_.started(i + 1);
      // Straight-through output of the case must follow its name.
      if (!config_.capture) events_.commit();
      begin(w, i, now);
      lock.unlock();
      Finished done = run_case(i);
      lock.lock();
      // A case whose name was pushed out while it ran gets its result pushed out too.
      const bool shown = w.seen;
      begin(w, none);
      report(done);
      if (shown) events_.commit();
    }
    events_.commit();
    lock.unlock();
    std::lock_guard wait_lock(wait_mutex_);
    finished_ = true;
    wakeup_.notify_one();
    return plan_.size();
  }

  /// One worker thread at first; the others once the run lasts (start_helpers).
  void run_parallel(std::size_t threads) {
    make_workers(threads);
    threads_.reserve(threads);
    events_.started(1);
    events_.commit();
    active_ = 1;
    threads_.emplace_back([this] { work(workers_[0], 0); });
    coordinate();
    for (std::thread& t : threads_) t.join();
  }

  /// Starts the next worker thread; false if none could be started.
  bool start_worker() {
    const std::size_t i = threads_.size();
    active_.fetch_add(1);
    try {
      threads_.emplace_back([this, i] { work(workers_[i], i); });
      return true;
    } catch (const std::system_error&) {
      active_.fetch_sub(1);
      return false;
    }
  }

  /// Starts the other workers when the run lasts and cases wait to be taken.
  void start_helpers() {
    if (threads_.size() == worker_count_ || stop_.load(std::memory_order_relaxed)) return;
    if (steady_clock::now() - run_start_ < helper_delay) return;
    if (board_.next().load(std::memory_order_relaxed) >= plan_.size()) return;
    while (threads_.size() < worker_count_ && start_worker()) {
    }
    if (threads_.size() < worker_count_) worker_count_ = threads_.size();  // no more to be had
  }

  /// The next plan position, or none.
  std::size_t take() {
    if (stop_.load(std::memory_order_relaxed)) return none;
    const auto position =
        static_cast<std::size_t>(board_.next().fetch_add(1, std::memory_order_relaxed));
    return position < plan_.size() ? position : none;
  }

  /// Wakes the coordinator if it sleeps; a result worth showing at once is queued.
  void signal() {
    signalled_.store(true);
    if (waiting_.load()) {
      std::lock_guard lock(wait_mutex_);
      wakeup_.notify_one();
    }
  }

  void work(Worker& w, std::size_t i) {
    AltStack alt_stack;
    std::unique_lock lock(w.mutex);
    register_worker(w, i);
    std::size_t position = take();
    begin(w, position);
    lock.unlock();
    while (position != none) {
      Finished done = run_case(position);
      position = take();
      done.finished_at = steady_clock::now();
      lock.lock();
      const bool slow = done.finished_at - w.start >= slow_case;
      w.queue.push_back(std::move(done));
      const bool urgent = slow || position == none || w.queue.size() >= batch_size;
      begin(w, position, w.queue.back().finished_at);
      lock.unlock();
      if (urgent) signal();
    }
    active_.fetch_sub(1);
    signal();
  }

  /// Takes every worker's queued results into `taken` (one vector per worker, each in its
  /// completion order); returns whether there was any.
  bool collect(std::vector<std::vector<Finished>>& taken) {
    bool any = false;
    for (std::size_t i = 0; i < worker_count_; ++i) {
      std::lock_guard lock(workers_[i].mutex);
      taken[i].swap(workers_[i].queue);  // hands the worker an empty queue with capacity
      any = any || !taken[i].empty();
    }
    return any;
  }

  /// Passes the taken results on merged by completion time, and empties them.
  void report_taken(std::vector<std::vector<Finished>>& taken) {
    std::vector<std::size_t>& next = merge_positions_;
    next.assign(taken.size(), 0);
    for (;;) {
      std::size_t pick = none;
      for (std::size_t i = 0; i < taken.size(); ++i) {
        if (next[i] == taken[i].size()) continue;
        if (pick == none || taken[i][next[i]].finished_at < taken[pick][next[pick]].finished_at) {
          pick = i;
        }
      }
      if (pick == none) break;
      report(taken[pick][next[pick]++]);
    }
    for (auto& queue : taken) queue.clear();
  }

  void coordinate() {
    std::vector<std::vector<Finished>> taken(worker_count_);
    std::vector<std::size_t> late;
    for (;;) {
      const bool all_stopped = active_.load() == 0;  // read before collecting: nothing after
      const bool any = collect(taken);
      // Watched after collecting: a case found still running has no result in this batch,
      // so its notice can follow the batch's results.
      watch(&late);
      if (!any && late.empty()) {
        if (all_stopped) return;
        start_helpers();
        const auto wait = threads_.size() < worker_count_ ? helper_delay : poll_interval;
        std::unique_lock lock(wait_mutex_);
        waiting_.store(true);
        wakeup_.wait_for(lock, wait, [this] { return signalled_.exchange(false); });
        waiting_.store(false);
        continue;
      }
      events_.started(std::min<std::size_t>(board_.next().load(), plan_.size()));
      report_taken(taken);
      for (const std::size_t index : late) events_.long_running(index);
      late.clear();
      events_.commit();
      if (should_stop()) stop_.store(true);
      start_helpers();
    }
  }

  CaseList cases_;
  std::span<const std::size_t> plan_;
  const ExecConfig& config_;
  PoolEvents& events_;
  WorkerBoard& board_;
  std::size_t failed_ = 0;
  const steady_clock::time_point run_start_ = steady_clock::now();
  steady_clock::time_point last_watch_ = run_start_;
  std::vector<std::size_t> merge_positions_;

  std::unique_ptr<Worker[]> workers_;
  std::size_t worker_count_ = 0;
  /// The worker threads started so far (coordinating thread only).
  std::vector<std::thread> threads_;
  std::atomic<std::size_t> active_{0};
  std::atomic<bool> stop_{false};
  std::atomic<bool> waiting_{false};
  std::atomic<bool> signalled_{false};
  std::mutex wait_mutex_;
  std::condition_variable wakeup_;
  bool finished_ = false;  // guarded by wait_mutex_
};

}  // namespace

void run_pool(CaseList cases, std::span<const std::size_t> plan,
              const ExecConfig& config, PoolEvents& events, WorkerBoard& board) {
  Pool(cases, plan, config, events, board).run();
}

}  // namespace runner::detail
