// Routing stream buffers: installed once instead of swapping the process-wide streams per
// case, so that cases on different workers never share a buffer.
//
// No <iostream> here: its start-up initialiser builds the streams and the classic locale,
// a large share of the start of a program whose cases never use the streams. A program
// that does use them includes <iostream> somewhere, which builds them before main.

#include "worker/capture.hpp"

#include <cstring>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>

#include "worker/thread_state.hpp"

namespace std {
// As <iostream> declares them, without its initialiser.
extern ostream cout;
extern ostream cerr;
extern ostream clog;
}  // namespace std

namespace runner::detail {
namespace {

/// Unbuffered, so that no put area is shared between threads.
class RoutingBuf final : public std::streambuf {
 public:
  explicit RoutingBuf(std::streambuf* original) : original_(original) {}

 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    if (std::string* target = capture_target()) {
      target->push_back(traits_type::to_char_type(ch));
      return ch;
    }
    return original_ ? original_->sputc(traits_type::to_char_type(ch)) : traits_type::eof();
  }

  std::streamsize xsputn(const char* data, std::streamsize size) override {
    if (std::string* target = capture_target()) {
      target->append(data, static_cast<std::size_t>(size));
      return size;
    }
    return original_ ? original_->sputn(data, size) : 0;
  }

  int sync() override {
    if (capture_target() != nullptr || original_ == nullptr) return 0;
    return original_->pubsync();
  }

 private:
  std::streambuf* original_;
};

/// Whether the standard streams were built: a built stream, like every object of a class
/// with virtual functions, starts with a non-null pointer to its table; an unbuilt one is
/// still the zero bytes of its static storage. Read as bytes, since no member may be used.
bool streams_built() {
  void* first_word = nullptr;
  std::memcpy(&first_word, static_cast<const void*>(&std::cout), sizeof first_word);
  return first_word != nullptr;
}

}  // namespace

void install_capture() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!streams_built()) return;  // nothing in this program writes to them
    // Never destroyed: the streams may be used until the very end of the process.
    static auto* out = new RoutingBuf(std::cout.rdbuf());
    static auto* err = new RoutingBuf(std::cerr.rdbuf());
    static auto* log = new RoutingBuf(std::clog.rdbuf());
    std::cout.rdbuf(out);
    std::cerr.rdbuf(err);
    std::clog.rdbuf(log);
  });
}

}  // namespace runner::detail
