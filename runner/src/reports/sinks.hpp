#pragma once
// Sinks of the execution core: a buffered file-descriptor sink and a batching wrapper.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "runner/report.hpp"

namespace runner::detail {

/// Buffers writes and hands them to write(2) on flush; keeps the first errno.
class FdSink final : public Sink {
 public:
  /// Writes to `fd`; closes it at destruction only when `owned`.
  explicit FdSink(int fd, bool owned = false);
  /// Flushes what is left (a last error goes unnoticed: check error() after flush()).
  ~FdSink() override;
  FdSink(const FdSink&) = delete;
  FdSink& operator=(const FdSink&) = delete;

  /// Buffers `bytes`; writes out what gathered before when 64 KiB would overflow.
  void write(std::string_view bytes) override;
  /// Writes the buffer with write(2), retrying after EINTR and short writes.
  void flush() override;

 private:
  /// write(2) of all of `bytes` unless an error stops it; keeps the first errno.
  void write_out(const char* bytes, std::size_t size);

  int fd_;
  bool owned_;
  // A fixed buffer taken at the first write: a report line is one bounds check and a copy.
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};

/// Passes writes on but turns flushes into a pending mark, so that the coordinator can
/// flush once per batch of results instead of once per line.
class BatchSink final : public Sink {
 public:
  /// Wraps `inner`, which must outlive this sink.
  explicit BatchSink(Sink& inner) : inner_(inner) { error_ = inner.error(); }

  /// Passes `bytes` on and takes over the inner sink's error.
  void write(std::string_view bytes) override;
  /// Only notes that a flush is wanted.
  void flush() override { pending_ = true; }
  /// Performs the flush that was asked for since the last commit, if any.
  void commit();

 private:
  Sink& inner_;
  bool pending_ = false;
};

}  // namespace runner::detail
