// Hostile command lines: a 1 MB word, 100,000 words, every byte value but NUL. The parse
// entry must answer with a record or an error, keep text exactly, render one valid line,
// and take time linear in the input (checked by how the bytes it allocates and its CPU time
// grow, with generous bounds).
#include <gtest/gtest.h>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "checks.hpp"
#include "cli/parse.hpp"
#include "cli/render.hpp"

namespace {

using Words = std::vector<std::string>;

vesk::ParseResult parse(const Words& words) {
  const std::vector<std::string_view> argv(words.begin(), words.end());
  return vesk::parse_command_line(argv);
}

const vesk::Commands& command_of(const vesk::ParseResult& result) {
  static const vesk::Commands none{};
  if (const auto* error = std::get_if<args::Error>(&result)) {
    ADD_FAILURE() << "parse error: " << error->message.substr(0, 200);
    return none;
  }
  const auto& command = std::get<vesk::Cli>(result).command;
  if (!command) {
    ADD_FAILURE() << "no command";
    return none;
  }
  return *command;
}

/// The rendering is one line of valid UTF-8: no control, C1 or line separator left raw.
void expect_one_line(const std::string& line) {
  ASSERT_TRUE(fuzz::is_valid_utf8(line));
  for (const char32_t cp : fuzz::code_points(line)) {
    ASSERT_FALSE(cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029)
        << "code point " << static_cast<unsigned>(cp);
  }
}

/// Every byte value but NUL, in order.
std::string all_bytes() {
  std::string bytes;
  for (int b = 1; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  return bytes;
}

/// Valid UTF-8 holding every byte value that valid UTF-8 can hold, NUL excepted: ASCII,
/// every two-byte character, and characters of every longer lead byte.
std::string all_text_bytes() {
  std::string text;
  for (char32_t cp = 1; cp < 0x800; ++cp) fuzz::append_utf8(text, cp);
  for (char32_t cp = 0x800; cp <= 0x10FFFF; cp += 0x3F1) {
    if (cp < 0xD800 || cp > 0xDFFF) fuzz::append_utf8(text, cp);
  }
  return text;
}

// Text values arrive as valid UTF-8 or are refused as invalid values, never half-read.
TEST(HostileInput, EveryByteButNulIsKeptExactlyOrRefused) {
  const std::string bytes = all_bytes();
  const std::string text = all_text_bytes();
  for (const unsigned char b : bytes) {
    if (b < 0xC0 || (b > 0xC1 && b < 0xF5)) {
      ASSERT_NE(text.find(static_cast<char>(b)), std::string::npos) << "byte " << int{b};
    }
  }
  const vesk::ParseResult sent = parse({"vesk", "send", text, "--reply-to", text});
  const vesk::Commands& send = command_of(sent);
  const auto* s = std::get_if<vesk::cmd::Send>(&send.value);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->target, text);
  EXPECT_EQ(s->reply_to, text);
  expect_one_line(vesk::render(send));

  // Each ASCII byte as a word of its own, then the text: every one is kept, in order.
  Words words = {"vesk", "new-alarm", "me", "5m", "--"};
  for (const char c : bytes.substr(0, 127)) words.emplace_back(1, c);
  words.push_back(text);
  const vesk::ParseResult alarmed = parse(words);
  const vesk::Commands& alarm = command_of(alarmed);
  const auto* a = std::get_if<vesk::cmd::NewAlarm>(&alarm.value);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->message.size(), 128u) << "the 127 ASCII bytes, then the text, in order";
  EXPECT_EQ(a->message, Words(words.begin() + 5, words.end()));
  EXPECT_EQ(a->message.back(), text);
  expect_one_line(vesk::render(alarm));

  // Where no text is wanted the bytes are refused, with a message and without a crash.
  for (const Words& refused : {Words{"vesk", "send", bytes}, Words{"vesk", "send", "t", bytes},
                               Words{"vesk", bytes}, Words{"vesk", "--" + bytes},
                               Words{"vesk", "-" + bytes}, Words{"vesk", "poll", "id", "--timeout", bytes},
                               Words{"vesk", "live", bytes}, Words{"vesk", "help", bytes},
                               Words{"vesk", "new-alarm", "me", "5m", "--", "a", "\xC0\xAF"}}) {
    const vesk::ParseResult r = parse(refused);
    ASSERT_TRUE(std::holds_alternative<args::Error>(r)) << refused[1].substr(0, 8);
    EXPECT_FALSE(std::get<args::Error>(r).message.empty());
  }
}

TEST(HostileInput, OneMegabyteWordAndHundredThousandWords) {
  const std::string big(1 << 20, 'x');
  const vesk::ParseResult sent = parse({"vesk", "send", big});
  const vesk::Commands& send = command_of(sent);
  ASSERT_TRUE(std::holds_alternative<vesk::cmd::Send>(send.value));
  EXPECT_EQ(std::get<vesk::cmd::Send>(send.value).target, big);
  EXPECT_EQ(vesk::render(send),
            "Send { target: \"" + big + "\", from: None, reply_to: None, deferred: false }");

  for (const Words& refused : {Words{"vesk", big}, Words{"vesk", "--" + big},
                               Words{"vesk", "poll", "id", "--timeout", std::string(1 << 20, '9')},
                               Words{"vesk", "send", "t", "--reply-to=" + big, "f", big}}) {
    EXPECT_TRUE(std::holds_alternative<args::Error>(parse(refused)));
  }

  Words many = {"vesk", "live", "context-save", "me"};
  // Appended, not "w" + ...: g++ 12 at -O3 misreads that as an overlapping copy (-Wrestrict).
  for (int i = 0; i < 100'000; ++i) many.push_back(std::string("w").append(std::to_string(i)));
  const vesk::ParseResult saved = parse(many);
  const vesk::Commands& live = command_of(saved);
  const auto* l = std::get_if<vesk::cmd::Live>(&live.value);
  ASSERT_NE(l, nullptr);
  const auto* save = std::get_if<vesk::live::ContextSave>(&l->command.value);
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(save->summary.size(), 100'000u);
  EXPECT_EQ(save->summary.back(), "w99999");

  // 100,000 options: repeated flags and unknown ones end in an error, not in a crash.
  Words flags = {"vesk", "send", "t"};
  flags.insert(flags.end(), 100'000, "--deferred");
  EXPECT_TRUE(std::holds_alternative<args::Error>(parse(flags)));
  Words unknown = {"vesk", "send", "t"};
  unknown.insert(unknown.end(), 100'000, "--nope");
  EXPECT_TRUE(std::holds_alternative<args::Error>(parse(unknown)));
}

// Sanitizer runtimes bring their own operator new: there the bytes are not counted.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HOSTILE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define HOSTILE_SANITIZED 1
#endif
#endif
#ifdef HOSTILE_SANITIZED
constexpr bool counting_bytes = false;
#else
constexpr bool counting_bytes = true;
#endif

/// Bytes this thread has asked operator new for: work counted, not timed.
thread_local std::size_t allocated_bytes = 0;

/// CPU time of the calling thread: time the machine gave to other work does not count.
double thread_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

/// What one run of `run` costs: bytes allocated (always the same) and the least thread CPU
/// time over five runs (fewer once it has taken a quarter second, so that a quadratic slip
/// fails the bound and not the timeout).
struct Cost {
  std::size_t bytes = 0;
  double seconds = 1e9;
};

Cost cost_of(const std::function<void()>& run) {
  Cost cost;
  double spent = 0;
  for (int k = 0; k < 5 && spent < 0.25; ++k) {
    const std::size_t bytes_before = allocated_bytes;
    const double start = thread_seconds();
    run();
    const double took = thread_seconds() - start;
    cost.bytes = allocated_bytes - bytes_before;
    cost.seconds = std::min(cost.seconds, took);
    spent += took;
  }
  return cost;
}

// Sixteen times the input: linear work allocates about sixteen times the bytes (quadratic
// copying two hundred and fifty-six), exactly so on any machine; and it takes sixteen to
// about sixty times the CPU time (more where the larger input leaves the caches of a busy
// machine), quadratic work two hundred and fifty-six: the bound is a hundred, plus 2 ms.
TEST(HostileInput, TimeGrowsLinearlyWithTheInput) {
  // Large blocks from the heap, kept after they are freed: the repeated runs then reuse
  // memory already mapped, so the fastest run times the work, not the machine's charge for
  // fresh pages (above 10 us a page on some virtual machines, against 0.1-0.3 us on others).
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  struct Shape {
    const char* what;
    std::function<Words(std::size_t)> make;
  };
  const std::vector<Shape> shapes = {
      {"one long text value", [](std::size_t n) { return Words{"vesk", "send", std::string(n, 'y')}; }},
      {"one long unknown subcommand", [](std::size_t n) { return Words{"vesk", std::string(n, 's')}; }},
      {"one long unknown option", [](std::size_t n) { return Words{"vesk", "ring", "--" + std::string(n, 'o')}; }},
      {"one long word of all bytes",
       [](std::size_t n) {
         std::string w;
         while (w.size() < n) w += all_bytes();
         return Words{"vesk", "send", w};
       }},
      {"many words",
       [](std::size_t n) {
         Words w = {"vesk", "new-alarm", "me", "5m"};
         for (std::size_t i = 0; i < n / 8; ++i) w.push_back("word" + std::to_string(i % 1000));
         return w;
       }},
  };
  for (const Shape& shape : shapes) {
    const Words small = shape.make(1 << 16);
    const Words large = shape.make(1 << 20);
    const auto run = [](const Words& words) {
      return [&words] {
        const vesk::ParseResult r = parse(words);
        if (const auto* cli = std::get_if<vesk::Cli>(&r); cli && cli->command) {
          static_cast<void>(vesk::render(*cli->command));
        }
      };
    };
    const Cost small_cost = cost_of(run(small));
    const Cost large_cost = cost_of(run(large));
    std::printf("%-28s 64 KiB: %8.3f ms %9zu B   1 MiB: %8.3f ms %9zu B\n", shape.what,
                small_cost.seconds * 1e3, small_cost.bytes, large_cost.seconds * 1e3,
                large_cost.bytes);
    if (counting_bytes) {
      EXPECT_LT(large_cost.bytes, 32 * small_cost.bytes + 4096) << shape.what;
    }
    EXPECT_LT(large_cost.seconds, 100 * small_cost.seconds + 0.002) << shape.what;
  }
}

}  // namespace

#ifndef HOSTILE_SANITIZED
// Counts what this thread allocates; everything else is the default behaviour. Not inlined,
// so that the compiler does not take malloc and free for a mismatched new and delete.
[[gnu::noinline]] void* operator new(std::size_t size) {
  allocated_bytes += size;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif
