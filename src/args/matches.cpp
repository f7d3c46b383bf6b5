/*
 * Gives out the values of a finished match, each at most once. A lookup by id first tries the slot
 * after the last one taken, then searches them all, and checks the requested kind before anything
 * is moved. Taking clears the slot's present mark, so asking again yields nothing, while a wrong
 * id or kind throws. A nested subcommand result can be peeked at, moved out or released.
 */
#include "args/matches.hpp"

#include <stdexcept>
#include <utility>

namespace args {
namespace {

std::string_view kind_label(ValueKind kind) {
  switch (kind) {
    case ValueKind::text:
      return "text";
    case ValueKind::flag:
      return "flag";
    case ValueKind::u64:
      return "u64";
    case ValueKind::u32:
      return "u32";
    case ValueKind::path:
      return "path";
  }
  return "?";
}

}  // namespace

// Slots start blank; the matcher fills in ids and kinds before storing values. The command name is
// kept as a view, so its characters must outlive the result.
Matches::Matches(std::string_view command_name, std::size_t arg_count)
    : command_name_(command_name), slots_(arg_count) {}

// A moved-from result has no slots left, so asking it for a value throws as for an undeclared
// argument.
Matches::Matches(Matches&&) noexcept = default;
Matches& Matches::operator=(Matches&&) noexcept = default;
Matches::~Matches() = default;

std::optional<std::string_view> Matches::peek_subcommand() const {
  if (!subcommand_) return std::nullopt;
  return subcommand_->command_name_;
}

std::optional<Subcommand> Matches::take_subcommand() {
  if (!subcommand_) return std::nullopt;
  std::optional<Subcommand> taken(std::in_place, std::string(subcommand_->command_name_),
                                  std::move(*subcommand_));
  // Without the reset, peek_subcommand() would go on reporting the emptied result.
  subcommand_.reset();
  return taken;
}

void Matches::release_subcommand() noexcept { subcommand_.reset(); }

Matches::Slot& Matches::find_slot(std::string_view id, ValueKind kind, bool many) {
  // The slot after the last one taken, by its bytes this time, then every slot.
  Slot* found = nullptr;
  if (next_slot_ < slots_.size() && same_name(slots_[next_slot_].id, id)) {
    found = &slots_[next_slot_];
  } else {
    for (Slot& s : slots_) {
      if (same_name(s.id, id)) {
        found = &s;
        break;
      }
    }
  }
  if (found != nullptr) {
    Slot& s = *found;
    // Continues after the slot found, wherever it was: taking index 2 sets 3, so a caller that
    // jumps ahead and then goes on in order is back on the quick path.
    next_slot_ = static_cast<std::size_t>(found - slots_.data()) + 1;
    if (s.kind != kind || s.many != many) {
      throw std::logic_error("internal consistency: argument '" + std::string(id) +
                             "' of command '" + std::string(command_name_) + "' is declared as " +
                             (s.many ? "a list of " : "") + std::string(kind_label(s.kind)) +
                             ", but was asked for as " + (many ? "a list of " : "") +
                             std::string(kind_label(kind)));
    }
    return s;
  }
  throw std::logic_error("internal consistency: command '" + std::string(command_name_) +
                         "' declares no argument '" + std::string(id) + "'");
}

template <ValueKind K>
std::optional<typename ValueOf<K>::type> Matches::take_one(std::string_view id) {
  Slot& s = slot(id, K, false);
  if (!s.present) return std::nullopt;
  // Cleared before the value is moved, so the emptied text cannot be handed out as a second value.
  s.present = false;
  if constexpr (K == ValueKind::text) {
    return std::move(s.text);
  } else if constexpr (K == ValueKind::path) {
    return std::filesystem::path(std::move(s.text));
  } else if constexpr (K == ValueKind::flag) {
    // finish_command() marks absent flags present with number 0, so the first take yields false
    // rather than nothing.
    return s.number != 0;
  } else if constexpr (K == ValueKind::u32) {
    return static_cast<std::uint32_t>(s.number);
  } else {
    return s.number;
  }
}

// The template's body is visible only in this file, so a kind needs its line here and the matching
// extern declaration in the header to link.
template std::optional<std::string> Matches::take_one<ValueKind::text>(std::string_view);
template std::optional<bool> Matches::take_one<ValueKind::flag>(std::string_view);
template std::optional<std::uint64_t> Matches::take_one<ValueKind::u64>(std::string_view);
template std::optional<std::uint32_t> Matches::take_one<ValueKind::u32>(std::string_view);
template std::optional<std::filesystem::path> Matches::take_one<ValueKind::path>(std::string_view);

std::optional<std::vector<std::string>> Matches::take_all(std::string_view id) {
  Slot& s = slot(id, ValueKind::text, true);
  if (!s.present) return std::nullopt;
  s.present = false;
  // The vector belongs to the whole result, not to the slot, which works because a command has at
  // most one list.
  return std::move(list_);
}

}  // namespace args
