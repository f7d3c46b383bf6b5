/*
 * Moves parsed values out of an args::Matches into typed records, driven by two tables that pair a
 * subcommand name with a function that builds its variant. The name is peeked, its row is found,
 * and fill_row runs the row on a Fields wrapped around the nested matches, then releases the
 * subcommand. Fields holds the first error, so a row can be one braced initializer without checks,
 * and finish turns the outcome into a record or an error. The row for "live" goes through the same
 * steps one level down, and an error found there travels up unchanged.
 */
#include "cli/extract.hpp"

#include <array>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "args/tree.hpp"

namespace vesk {
namespace {

using Kind = args::ValueKind;

args::Error missing_subcommand() {
  return args::Error{
      args::ErrorKind::missing_subcommand, "a subcommand is required but one was not provided", {}};
}

// The name is copied into the message, so the error stays valid after the subcommand it was read
// from is released.
args::Error unknown_subcommand(std::string_view name) {
  return args::Error{args::ErrorKind::unknown_subcommand,
                     "the subcommand '" + std::string(name) + "' wasn't recognized",
                     {}};
}

// The id is the key used in the tables, not the spelling on the command line: a missing time_spec
// is reported as time_spec, not as its placeholder TIME_SPEC.
args::Error missing_required(std::string_view id) {
  return args::Error{args::ErrorKind::missing_required_argument,
                     "the following required argument was not provided: " + std::string(id),
                     {}};
}

/// Takes the fields of one variant in order. The first missing required field records
/// the error; every later call then takes nothing and returns an empty value, so a
/// braced initializer (evaluated left to right) stops taking at the first failure.
class Fields {
 public:
  explicit Fields(args::Matches& matches) : matches_(matches) {}

  /// A required value of kind K.
  template <Kind K>
  typename args::ValueOf<K>::type required(std::string_view id) {
    // An earlier failure leaves this field value-initialized; finish drops the half-filled
    // variant, so the empty value does not reach a caller.
    if (error_) return {};
    // K has to agree with the kind declared for this id in the grammar table, as period is u64 and
    // gen is u32 in both places.
    auto value = matches_.take_one<K>(id);
    if (!value) {
      error_ = missing_required(id);
      return {};
    }
    return std::move(*value);
  }
  /// An optional value of kind K.
  template <Kind K>
  std::optional<typename args::ValueOf<K>::type> optional(std::string_view id) {
    if (error_) return std::nullopt;
    // A value that was not given comes back as an empty optional and records no error, unlike in
    // required.
    return matches_.take_one<K>(id);
  }
  /// A list of texts; none given is the empty list.
  std::vector<std::string> list(std::string_view id) {
    if (error_) return {};
    auto values = matches_.take_all(id);
    return values ? std::move(*values) : std::vector<std::string>{};
  }
  /// The nested "live" record.
  LiveCommands live() {
    if (error_) return {};
    // matches_ is already the result of "live" here, so this call reads the subcommand below it,
    // for example "fork" in "live fork".
    Extracted<LiveCommands> nested = extract_live_commands(matches_);
    if (auto* error = std::get_if<args::Error>(&nested)) {
      // Keeping the nested error as this object's own makes finish return it in place of
      // cmd::Live; a "live" result without a subcommand ends this way, as missing_subcommand.
      error_ = std::move(*error);
      return {};
    }
    return std::move(std::get<LiveCommands>(nested));
  }

  /// `record` unless a field was missing, then the error.
  template <class Record, class Variant>
  Extracted<Record> finish(Variant&& variant) {
    // One result, returned where the caller keeps it: the variant is moved once, into it.
    Extracted<Record> out(std::in_place_type<Record>);
    // The arguments of the call were evaluated before this body runs, so error_ already reflects
    // every field of the variant.
    if (error_) {
      out = std::move(*error_);
    } else {
      std::get<Record>(out).value.template emplace<std::decay_t<Variant>>(
          std::forward<Variant>(variant));
    }
    return out;
  }

 private:
  args::Matches& matches_;
  // Set once, by required or live; from then on the other takers leave matches_ untouched.
  std::optional<args::Error> error_;
};

// One table entry. fill is a plain function pointer, which lambdas without captures convert to, so
// the tables can be constexpr and need no set-up at run time.
template <class Record>
struct Row {
  std::string_view name;
  Extracted<Record> (*fill)(Fields&);
};

// Shorthands keep the rows on one line each; the field order is the record's.
constexpr Kind text = Kind::text;
constexpr Kind flag = Kind::flag;
constexpr Kind u64 = Kind::u64;
constexpr Kind u32 = Kind::u32;
constexpr Kind path = Kind::path;

template <class Variant>
Extracted<Commands> top(Fields& f, Variant&& v) {
  return f.finish<Commands>(std::forward<Variant>(v));
}

template <class Variant>
Extracted<LiveCommands> in_live(Fields& f, Variant&& v) {
  return f.finish<LiveCommands>(std::forward<Variant>(v));
}

// clang-format off
constexpr std::array<Row<Commands>, 28> command_rows{{
  {"setup", [](Fields& f) { return top(f, cmd::Setup{f.required<text>("id"), f.required<text>("mode")}); }},
  {"poll", [](Fields& f) {
     // mode and the flags are optional on the command line but read as required: the match result
     // has to hold a value for them even when the user gave none, mode through its default
     // "listen". timeout relies on its default "500" in the same way.
     return top(f, cmd::Poll{f.required<text>("id"), f.required<text>("mode"),
                             f.required<flag>("setup"), f.required<flag>("live"),
                             f.required<flag>("psyche"), f.required<u64>("timeout"),
                             f.optional<text>("session_id"), f.optional<u64>("pulse_interval"),
                             f.required<flag>("once")}); }},
  {"send", [](Fields& f) {
     return top(f, cmd::Send{f.required<text>("target"), f.optional<text>("from"),
                             f.optional<text>("reply_to"), f.required<flag>("deferred")}); }},
  {"ring", [](Fields& f) { return top(f, cmd::Ring{f.required<text>("target"), f.optional<text>("from")}); }},
  {"list", [](Fields& f) { return top(f, cmd::List{f.required<flag>("online")}); }},
  {"whoami", [](Fields& f) { return top(f, cmd::Whoami{}); }},
  {"stop", [](Fields& f) { return top(f, cmd::Stop{f.optional<text>("id"), f.required<flag>("all")}); }},
  {"cleanup-session", [](Fields& f) { return top(f, cmd::CleanupSession{f.optional<text>("session_id")}); }},
  {"gsd-setup", [](Fields& f) { return top(f, cmd::GsdSetup{}); }},
  {"reboot", [](Fields& f) { return top(f, cmd::Reboot{f.optional<text>("id")}); }},
  {"signoff", [](Fields& f) { return top(f, cmd::Signoff{f.required<text>("id"), f.optional<text>("has_psyche")}); }},
  {"stash", [](Fields& f) { return top(f, cmd::Stash{f.required<text>("id"), f.optional<text>("has_psyche")}); }},
  {"reply", [](Fields& f) { return top(f, cmd::Reply{f.required<text>("sender"), f.optional<text>("my_id")}); }},
  {"session-resume", [](Fields& f) { return top(f, cmd::SessionResume{}); }},
  {"plugin-session-start", [](Fields& f) { return top(f, cmd::PluginSessionStart{}); }},
  {"live", [](Fields& f) { return top(f, cmd::Live{f.live()}); }},
  {"new-alarm", [](Fields& f) {
     return top(f, cmd::NewAlarm{f.required<text>("self_id"), f.required<text>("time_spec"),
                                 f.optional<path>("message_file"), f.list("message")}); }},
  {"hook-subagent-start", [](Fields& f) { return top(f, cmd::HookSubagentStart{}); }},
  {"hook-subagent-stop", [](Fields& f) { return top(f, cmd::HookSubagentStop{}); }},
  {"list-working", [](Fields& f) { return top(f, cmd::ListWorking{f.optional<text>("self_id")}); }},
  {"_psyche-wrapper", [](Fields& f) {
     return top(f, cmd::PsycheWrapper{f.required<text>("self_id"), f.required<u64>("period"),
                                      f.required<u32>("gen"), f.required<text>("session_name")}); }},
  {"_spine-wrapper", [](Fields& f) { return top(f, cmd::SpineWrapper{f.required<text>("spine_id"), f.required<text>("touch_id")}); }},
  {"_touch-wrapper", [](Fields& f) { return top(f, cmd::TouchWrapper{f.required<text>("spine_id"), f.required<text>("touch_id")}); }},
  {"hook-check", [](Fields& f) { return top(f, cmd::HookCheck{}); }},
  {"hook-idle", [](Fields& f) { return top(f, cmd::HookIdle{}); }},
  {"hook-prompt", [](Fields& f) { return top(f, cmd::HookPrompt{}); }},
  {"doctor", [](Fields& f) { return top(f, cmd::Doctor{f.required<flag>("fix")}); }},
  {"_echo-commune", [](Fields& f) {
     return top(f, cmd::EchoCommune{f.required<text>("session_uuid"), f.required<text>("self_id"),
                                    f.required<text>("psyche_id")}); }},
}};

// "stop", "list" and "signoff" also exist at the top level; separate tables keep them apart. The
// array size is spelled out: a surplus row does not compile, while a shortfall leaves rows with an
// empty name and a null fill, so change the count together with the rows.
constexpr std::array<Row<LiveCommands>, 15> live_rows{{
  {"start", [](Fields& f) { return in_live(f, live::Start{f.required<text>("id"), f.optional<u64>("period")}); }},
  {"stop", [](Fields& f) { return in_live(f, live::Stop{f.optional<text>("id"), f.required<flag>("all")}); }},
  {"list", [](Fields& f) { return in_live(f, live::List{}); }},
  {"commune", [](Fields& f) { return in_live(f, live::Commune{f.optional<text>("self_id")}); }},
  {"pulse-wait", [](Fields& f) { return in_live(f, live::PulseWait{f.required<u64>("seconds")}); }},
  {"list-psyches", [](Fields& f) { return in_live(f, live::ListPsyches{}); }},
  {"context-save", [](Fields& f) { return in_live(f, live::ContextSave{f.required<text>("self_id"), f.list("summary")}); }},
  {"psyche-download", [](Fields& f) { return in_live(f, live::PsycheDownload{f.optional<text>("self_id")}); }},
  {"clear-psyche", [](Fields& f) { return in_live(f, live::ClearPsyche{f.optional<text>("self_id")}); }},
  {"revive", [](Fields& f) { return in_live(f, live::Revive{f.required<text>("id"), f.optional<u64>("period")}); }},
  {"boot-spine", [](Fields& f) { return in_live(f, live::BootSpine{f.required<text>("id")}); }},
  {"signoff", [](Fields& f) {
     return in_live(f, live::Signoff{f.required<text>("id"), f.optional<text>("has_psyche"),
                                     f.optional<text>("message")}); }},
  {"amend-signoff", [](Fields& f) { return in_live(f, live::AmendSignoff{f.required<text>("self_id"), f.list("message")}); }},
  {"fork", [](Fields& f) {
     return in_live(f, live::Fork{f.required<text>("src"), f.required<text>("new_id"),
                                  f.optional<u64>("period")}); }},
  {"pick-spec", [](Fields& f) { return in_live(f, live::PickSpec{f.optional<text>("resolve")}); }},
}};
// clang-format on

/// The row named `name`, or nullptr.
template <class Record, std::size_t N>
const Row<Record>* find_row(const std::array<Row<Record>, N>& rows, std::string_view name) {
  // The first match wins, so names must be unique within a table. The pointer returned refers into
  // the table itself, which here is a constant that lives as long as the program.
  for (const Row<Record>& row : rows) {
    if (args::same_name(row.name, name)) return &row;
  }
  return nullptr;
}

/// Takes the subcommand out of `matches` and fills `row` (found beforehand) from it: the
/// values are taken where they are, then the subcommand is released, never moved.
template <class Record>
Extracted<Record> fill_row(args::Matches& matches, const Row<Record>& row) {
  // The nested result is dereferenced unchecked: callers must have seen a name from
  // peek_subcommand first, as both do.
  Fields fields(*matches.subcommand_matches());
  Extracted<Record> record = row.fill(fields);
  // Must come after fill, since fields refers to the nested matches being released. It also runs
  // when filling failed, so the subcommand is gone either way.
  matches.release_subcommand();
  return record;
}

/// The shared steps of `Commands` and `LiveCommands` extraction.
template <class Record, std::size_t N>
Extracted<Record> extract_variant(args::Matches& matches, const std::array<Row<Record>, N>& rows) {
  const std::optional<std::string_view> name = matches.peek_subcommand();
  if (!name) return missing_subcommand();
  const Row<Record>* row = find_row(rows, *name);
  if (row == nullptr) {
    args::Error error = unknown_subcommand(*name);
    matches.release_subcommand();  // taken out like a known one
    return error;
  }
  return fill_row(matches, *row);
}

}  // namespace

Extracted<Cli> extract_cli(args::Matches& matches) {
  // One result, returned where the caller keeps it: the record is moved once, into it.
  Extracted<Cli> result(std::in_place_type<Cli>);
  const std::optional<std::string_view> name = matches.peek_subcommand();
  // A missing or unknown name is not an error here, unlike in extract_variant: the result is a Cli
  // with an empty command, and matches keeps its subcommand.
  const Row<Commands>* row = name ? find_row(command_rows, *name) : nullptr;
  if (row != nullptr) {
    Extracted<Commands> command = fill_row(matches, *row);
    if (auto* error = std::get_if<args::Error>(&command)) {
      result = std::move(*error);
    } else {
      std::get<Cli>(result).command.emplace(std::move(std::get<Commands>(command)));
    }
  }
  return result;
}

Extracted<Commands> extract_commands(args::Matches& matches) {
  return extract_variant(matches, command_rows);
}

Extracted<LiveCommands> extract_live_commands(args::Matches& matches) {
  return extract_variant(matches, live_rows);
}

// Aliases are not in the table: "ring" is found, "ask" is not.
bool is_known_subcommand(std::string_view name) noexcept {
  return find_row(command_rows, name) != nullptr;
}

}  // namespace vesk
