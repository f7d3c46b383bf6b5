/*
 * Describes the command line of the "live" family as constant data, with no parsing of its own. A
 * row of the final table ties a command name to a group id, a list of argument ids, the argument
 * declarations and a help text, and a small constexpr helper packs these five into the shared
 * form. The compile-time count at the end is taken from that table, so the rows are its one
 * source. Arrays and rows have static storage, so spans pointing into them stay valid for the
 * whole run.
 */
#pragma once
// The 15 subcommands of "live" as constant tables, declared in the same form as the
// top-level ones (no alias, none hidden): the grammar works the whole tree's nodes out from
// them at compile time, and add_subcommands<LiveCommands> adds them step by step.

#include <string_view>

#include "args/tree.hpp"

namespace vesk::live_grammar {

using args::Arg;
using Kind = args::ValueKind;
using Id = std::string_view;

// "start" and "revive" declare the same arguments.
inline constexpr Id start_group[] = {"id", "period"};
inline constexpr Id revive_group[] = {"id", "period"};
// `required` follows the records: `id` is a plain string in `live::Start` and `live::Revive`,
// while `period` is an optional there and is left unmarked here. An edit to this array reaches
// both commands, so both group lists and both records have to follow it.
inline constexpr Arg id_period_args[] = {
    {.id = "id", .placeholder = "ID", .kind = Kind::text, .required = true},
    {.id = "period", .placeholder = "PERIOD", .kind = Kind::u64, .long_name = "period"},
};

inline constexpr Id stop_group[] = {"id", "all"};
inline constexpr Arg stop_args[] = {
    {.id = "id", .placeholder = "ID", .kind = Kind::text},
    {.id = "all", .placeholder = "ALL", .kind = Kind::flag, .required = false, .long_name = "all"},
};

// "commune", "psyche-download" and "clear-psyche" take only an optional "self_id".
inline constexpr Id self_id_group[] = {"self_id"};
// Three rows point at this one array under different group ids, so an argument added here appears
// in three commands and needs a place in three records.
inline constexpr Arg optional_self_id_args[] = {
    {.id = "self_id", .placeholder = "SELF_ID", .kind = Kind::text},
};

inline constexpr Id pulse_wait_group[] = {"seconds"};
inline constexpr Arg pulse_wait_args[] = {
    {.id = "seconds", .placeholder = "SECONDS", .kind = Kind::u64, .required = true},
};

inline constexpr Id context_save_group[] = {"self_id", "summary"};
// `summary` may take several values and stands last, after the required `self_id`. It is not
// marked required, and the record has no optional around it: no words means an empty vector.
inline constexpr Arg context_save_args[] = {
    {.id = "self_id", .placeholder = "SELF_ID", .kind = Kind::text, .required = true},
    {.id = "summary", .placeholder = "SUMMARY", .kind = Kind::text, .many = true, .trailing = true},
};

inline constexpr Id boot_spine_group[] = {"id"};
inline constexpr Arg boot_spine_args[] = {
    {.id = "id", .placeholder = "ID", .kind = Kind::text, .required = true},
};

inline constexpr Id signoff_group[] = {"id", "has_psyche", "message"};
// Despite its name, `has_psyche` is declared as text and not as a flag, and the record holds it as
// an optional string. `message` is a single value behind a long and a short name, unlike the
// many-valued trailing `message` of "amend-signoff".
inline constexpr Arg signoff_args[] = {
    {.id = "id", .placeholder = "ID", .kind = Kind::text, .required = true},
    {.id = "has_psyche", .placeholder = "HAS_PSYCHE", .kind = Kind::text},
    {.id = "message",
     .placeholder = "MESSAGE",
     .kind = Kind::text,
     .help = "Optional final commune message bundled with signoff",
     .long_name = "message",
     .short_name = 'm'},
};

inline constexpr Id amend_signoff_group[] = {"self_id", "message"};
inline constexpr Arg amend_signoff_args[] = {
    {.id = "self_id", .placeholder = "SELF_ID", .kind = Kind::text, .required = true},
    {.id = "message", .placeholder = "MESSAGE", .kind = Kind::text, .many = true, .trailing = true},
};

inline constexpr Id fork_group[] = {"src", "new_id", "period"};
// `src` and `new_id` are both required text without an option name, so their order tells them
// apart; swapping the two entries would still compile.
inline constexpr Arg fork_args[] = {
    {.id = "src",
     .placeholder = "SRC",
     .kind = Kind::text,
     .required = true,
     .help = "Source agent ID \u2014 must have an existing context file in psyches/tracked/"},
    {.id = "new_id",
     .placeholder = "NEW_ID",
     .kind = Kind::text,
     .required = true,
     .help = "New agent ID \u2014 must not already have an veskery perch"},
    {.id = "period", .placeholder = "PERIOD", .kind = Kind::u64, .long_name = "period"},
};

inline constexpr Id pick_spec_group[] = {"resolve"};
inline constexpr Arg pick_spec_args[] = {
    {.id = "resolve",
     .placeholder = "RESOLVE",
     .kind = Kind::text,
     .help = "Resolve a user-typed agent name against project + veskery state. When set, output "
             "kind is \"resolve\" instead of auto/pick/prompt-new",
     .long_name = "resolve"},
};

/// One live subcommand's declaration in the shared form (no alias, none hidden); an empty
/// group id declares no group, for a command without fields.
constexpr args::CommandDecl sub(std::string_view name, std::string_view group,
                                std::span<const Id> members, std::span<const Arg> declarations,
                                std::string_view about) {
  // Designated initializers have to follow the member order of `CommandDecl` and its settings.
  // `has_group` comes from the id alone: "start" passes "Start" and gets true, while "list" passes
  // `{}` three times, so its group id, members and arguments are empty and it gets false.
  return args::CommandDecl{.name = name,
                           .settings = {.about = about,
                                        .group_id = group,
                                        .members = members,
                                        .args = declarations,
                                        .has_group = !group.empty()}};
}

// In the order of the `LiveCommands` variants.
inline constexpr args::CommandDecl live_commands[] = {
    sub("start", "Start", start_group, id_period_args, "Start a live agent"),
    sub("stop", "Stop", stop_group, stop_args, "Stop a live agent or all live agents"),
    sub("list", {}, {}, {}, "List live agents"),
    sub("commune", "Commune", self_id_group, optional_self_id_args,
        "Send a communal update (reads message body from stdin)"),
    sub("pulse-wait", "PulseWait", pulse_wait_group, pulse_wait_args, "Wait for a pulse"),
    sub("list-psyches", {}, {}, {}, "List psyche processes"),
    sub("context-save", "ContextSave", context_save_group, context_save_args,
        "Save context for a live agent"),
    sub("psyche-download", "PsycheDownload", self_id_group, optional_self_id_args,
        "Download psyche state"),
    sub("clear-psyche", "ClearPsyche", self_id_group, optional_self_id_args, "Clear psyche state"),
    sub("revive", "Revive", revive_group, id_period_args, "Revive a live agent"),
    sub("boot-spine", "BootSpine", boot_spine_group, boot_spine_args,
        "Start the Spine supervisor"),
    sub("signoff", "Signoff", signoff_group, signoff_args, "Graceful signoff with INIT_SIGNOFF"),
    sub("amend-signoff", "AmendSignoff", amend_signoff_group, amend_signoff_args,
        "Amend Psyche context after signoff with additional notes"),
    sub("fork", "Fork", fork_group, fork_args,
        "Fork an existing live agent's psyche state to a new ID and start it. Copies {src}.md and "
        "{src}-memformat.xml from psyche_dir, then runs `live start <new_id>`. Both ids are "
        "validated against id_validate regex"),
    sub("pick-spec", "PickSpec", pick_spec_group, pick_spec_args,
        "Build an AskUserQuestion-ready JSON spec for /zun:live no-arg picker. Without --resolve, "
        "emits an `auto`/`pick`/`prompt-new` spec based on project-local repo history. With "
        "--resolve <name>, emits a `resolve` spec describing cross-repo collision state for that "
        "name"),
};

/// Entries under "live": its 15 subcommands, no alias.
inline constexpr std::size_t entries = args::entries(live_commands);
// Stops the build when a row is added or dropped without updating the number. The same 15 stands
// in `layout::live_entries`, from which `after_live` follows as 18 + 1 + 15 = 34, so the two have
// to change together.
static_assert(entries == 15);

}  // namespace vesk::live_grammar
