#pragma once
// The answer of a successful match: a value owning its strings, emptied by taking.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "args/tree.hpp"

namespace args {

namespace detail {
class Matcher;
/// Lets only the matcher create a result, also in place inside an outcome.
class MatchesKey {
  friend class Matcher;
  MatchesKey() = default;
};
}  // namespace detail

/// The C++ type a value of kind K is taken as.
template <ValueKind K>
struct ValueOf;
/// Text values are taken as owned strings.
template <>
struct ValueOf<ValueKind::text> {
  using type = std::string;
};
/// A flag is taken as whether it was given.
template <>
struct ValueOf<ValueKind::flag> {
  using type = bool;
};
/// Unsigned 64-bit values.
template <>
struct ValueOf<ValueKind::u64> {
  using type = std::uint64_t;
};
/// Unsigned 32-bit values.
template <>
struct ValueOf<ValueKind::u32> {
  using type = std::uint32_t;
};
/// Paths keep their bytes unchanged.
template <>
struct ValueOf<ValueKind::path> {
  using type = std::filesystem::path;
};

struct Subcommand;

/// What one matched command received. It outlives the tree it was matched against: it
/// keeps the declared ids and kinds (views of the declarations' literals) to catch a
/// caller asking for an undeclared id or the wrong kind, which throws std::logic_error.
class Matches {
 public:
  /// An empty result of command `command_name` with `arg_count` arguments; the matcher's.
  Matches(detail::MatchesKey, std::string_view command_name, std::size_t arg_count)
      : Matches(command_name, arg_count) {}
  /// Results move; copying would duplicate values that are meant to be taken once.
  Matches(Matches&&) noexcept;
  /// Move assignment, as above.
  Matches& operator=(Matches&&) noexcept;
  /// Releases whatever was not taken.
  ~Matches();

  /// Primary name of the matched subcommand, if any; the result is unchanged.
  std::optional<std::string_view> peek_subcommand() const;
  /// Moves the matched subcommand (name and its own result) out, if any.
  std::optional<Subcommand> take_subcommand();
  /// The matched subcommand's own result, left in place to take values from; nullptr when
  /// none matched. Taking values there and then release_subcommand() is take_subcommand()
  /// without moving the result out.
  Matches* subcommand_matches() noexcept { return subcommand_.get(); }
  /// Releases the matched subcommand (name and result), if any.
  void release_subcommand() noexcept;
  /// Moves the value of argument `id` out as kind K; nothing when absent or already taken.
  template <ValueKind K>
  std::optional<typename ValueOf<K>::type> take_one(std::string_view id);
  /// Moves all values of list argument `id` out as text; nothing when there are none.
  std::optional<std::vector<std::string>> take_all(std::string_view id);

 private:
  friend class detail::Matcher;

  /// Storage of one declared argument.
  struct Slot {
    std::string_view id;
    ValueKind kind = ValueKind::text;
    bool many = false;
    bool present = false;
    std::uint64_t number = 0;  // u64, u32 and flag values
    std::string text;          // text and path values
  };

  /// A fixed number of slots, made blank at once: inside the result for up to four (what
  /// most commands declare), so that a match allocates nothing for them; more on the heap.
  class Slots {
   public:
    static constexpr std::size_t inline_capacity = 4;

    explicit Slots(std::size_t count) {
      if (count > inline_capacity) {
        heap_.resize(count);
        begin_ = heap_.data();
      } else {
        for (std::size_t i = 0; i < count; ++i) new (begin_ + i) Slot();
      }
      size_ = count;
    }
    Slots(Slots&& other) noexcept { take(other); }
    Slots& operator=(Slots&& other) noexcept {
      if (this != &other) {
        clear();
        take(other);
      }
      return *this;
    }
    ~Slots() { clear(); }

    std::size_t size() const { return size_; }
    Slot* data() { return begin_; }
    Slot& operator[](std::size_t i) { return begin_[i]; }
    Slot* begin() { return begin_; }
    Slot* end() { return begin_ + size_; }

   private:
    Slot* inline_slots() { return reinterpret_cast<Slot*>(inline_); }
    void take(Slots& other) noexcept {
      size_ = other.size_;
      if (other.begin_ != other.inline_slots()) {
        heap_ = std::move(other.heap_);
        begin_ = heap_.data();
        other.begin_ = other.inline_slots();
      } else {
        for (std::size_t i = 0; i < size_; ++i) {
          new (begin_ + i) Slot(std::move(other.begin_[i]));
          other.begin_[i].~Slot();
        }
      }
      other.size_ = 0;
    }
    void clear() noexcept {
      if (begin_ == inline_slots()) {
        for (std::size_t i = 0; i < size_; ++i) begin_[i].~Slot();
      } else {
        heap_ = {};
        begin_ = inline_slots();
      }
      size_ = 0;
    }

    Slot* begin_ = inline_slots();
    std::size_t size_ = 0;
    std::vector<Slot> heap_;
    alignas(Slot) unsigned char inline_[inline_capacity * sizeof(Slot)];
  };

  Matches(std::string_view command_name, std::size_t arg_count);
  /// The slot of argument `id`, checked to be of kind `kind` (a list when `many`). Values
  /// are taken in declaration order as a rule, and the caller's id and the declaration's are
  /// mostly one merged literal: the slot after the last one taken, with the same view, is
  /// found without comparing bytes.
  Slot& slot(std::string_view id, ValueKind kind, bool many) {
    if (next_slot_ < slots_.size()) {
      Slot& next = slots_[next_slot_];
      if (next.id.data() == id.data() && next.id.size() == id.size() && next.kind == kind &&
          next.many == many) {
        ++next_slot_;
        return next;
      }
    }
    return find_slot(id, kind, many);
  }
  /// slot() when the quick test fails: compares ids, throws std::logic_error for an
  /// undeclared id or the wrong kind.
  Slot& find_slot(std::string_view id, ValueKind kind, bool many);

  std::string_view command_name_;
  Slots slots_;
  std::size_t next_slot_ = 0;  // where a lookup starts: values are mostly taken in order
  std::vector<std::string> list_;  // values of the list positional; a command has at most one
  std::unique_ptr<Matches> subcommand_;  // its command_name_ is the subcommand's primary name
};

/// A matched subcommand taken out of its parent's result.
struct Subcommand {
  /// Takes the name and the result over; lets an optional construct it in place.
  Subcommand(std::string name_taken, Matches&& matches_taken)
      : name(std::move(name_taken)), matches(std::move(matches_taken)) {}

  std::string name;  ///< primary name, also when an alias was used
  Matches matches;
};

// Instantiated in matches.cpp for the five kinds.
extern template std::optional<std::string> Matches::take_one<ValueKind::text>(std::string_view);
extern template std::optional<bool> Matches::take_one<ValueKind::flag>(std::string_view);
extern template std::optional<std::uint64_t> Matches::take_one<ValueKind::u64>(std::string_view);
extern template std::optional<std::uint32_t> Matches::take_one<ValueKind::u32>(std::string_view);
extern template std::optional<std::filesystem::path> Matches::take_one<ValueKind::path>(
    std::string_view);

}  // namespace args
