// The root command and the top-level subcommands of vesk. Every declaration is a constant
// table; each build makes a fresh tree of nodes that point to them.

#include "cli/grammar.hpp"

#include <string_view>

#include "cli/grammar_live.hpp"

namespace vesk {
namespace {

using args::Arg;
using Kind = args::ValueKind;
using Id = std::string_view;

// Commands of the vesk tree (alias entries included): within the room a tree keeps in
// itself, so that a build allocates nothing.
constexpr std::size_t vesk_commands = 46;

// The argument ids in these tables are keys shared with the rows in extract.cpp, which ask for
// "id" and "mode" by the same spelling; rename both sides together.
constexpr Id setup_group[] = {"id", "mode"};
// Neither entry has a long_name, so both are taken by position in table order. mode is not
// required here, yet its row in extract.cpp reads it as required, so removing the default would
// turn a plain "setup ID" into a missing-argument error.
constexpr Arg setup_args[] = {
    {.id = "id", .placeholder = "ID", .kind = Kind::text, .required = true},
    {.id = "mode",
     .placeholder = "MODE",
     .kind = Kind::text,
     .required = false,
     .default_value = "listen"},
};

constexpr Id poll_group[] = {"id",      "mode",       "setup",          "live", "psyche",
                             "timeout", "session_id", "pulse_interval", "once"};
// long_name is what the user types and id is what extraction looks up, hence --session-id against
// session_id. The timeout default is text that must read as a u64, and its help repeats the 500 by
// hand, so the two change together. pulse_interval has no default, so leaving it out reaches the
// record as an empty optional.
constexpr Arg poll_args[] = {
    {.id = "id", .placeholder = "ID", .kind = Kind::text, .required = true},
    {.id = "mode",
     .placeholder = "MODE",
     .kind = Kind::text,
     .required = false,
     .default_value = "listen"},
    {.id = "setup",
     .placeholder = "SETUP",
     .kind = Kind::flag,
     .required = false,
     .long_name = "setup"},
    {.id = "live",
     .placeholder = "LIVE",
     .kind = Kind::flag,
     .required = false,
     .long_name = "live"},
    {.id = "psyche",
     .placeholder = "PSYCHE",
     .kind = Kind::flag,
     .required = false,
     .long_name = "psyche"},
    {.id = "timeout",
     .placeholder = "TIMEOUT",
     .kind = Kind::u64,
     .required = false,
     .help = "TCP accept timeout in milliseconds (default: 500)",
     .long_name = "timeout",
     .default_value = "500"},
    {.id = "session_id",
     .placeholder = "SESSION_ID",
     .kind = Kind::text,
     .help = "Use this session ID instead of generating one (accepts Claude Code UUID)",
     .long_name = "session-id"},
    {.id = "pulse_interval",
     .placeholder = "PULSE_INTERVAL",
     .kind = Kind::u64,
     .help = "Pulse interval in seconds. Emit PULSE_TRIGGER and exit after this many seconds "
             "with no message",
     .long_name = "pulse-interval"},
    {.id = "once",
     .placeholder = "ONCE",
     .kind = Kind::flag,
     .required = false,
     .help = "Exit after delivering one event (legacy one-shot mode for Bash fallback callers). "
             "Default behavior is stream mode (long-running, one <EVENT> line per delivery)",
     .long_name = "once"},
};

constexpr Id send_group[] = {"target", "from", "reply_to", "deferred"};
// target and from are positional, so a second bare word is read as from and not as message text;
// no entry here takes the message itself.
constexpr Arg send_args[] = {
    {.id = "target", .placeholder = "TARGET", .kind = Kind::text, .required = true},
    {.id = "from", .placeholder = "FROM", .kind = Kind::text},
    {.id = "reply_to",
     .placeholder = "REPLY_TO",
     .kind = Kind::text,
     .help = "Reply to a sender (formerly standalone reply command)",
     .long_name = "reply-to"},
    {.id = "deferred",
     .placeholder = "DEFERRED",
     .kind = Kind::flag,
     .required = false,
     .help = "Deferred delivery: spool only, no TCP wake. Hooks deliver on natural cadence",
     .long_name = "deferred"},
};

constexpr Id ring_group[] = {"target", "from"};
constexpr Arg ring_args[] = {
    {.id = "target", .placeholder = "TARGET", .kind = Kind::text, .required = true},
    {.id = "from", .placeholder = "FROM", .kind = Kind::text},
};

constexpr Id list_group[] = {"online"};
// Not required, but the "list" row reads it with required<flag>, so the match result must carry a
// value for the switch even when it is left out. The same holds for the other flags in this file.
constexpr Arg list_args[] = {
    {.id = "online",
     .placeholder = "ONLINE",
     .kind = Kind::flag,
     .required = false,
     .help = "Show only online perches",
     .long_name = "online"},
};

constexpr Id stop_group[] = {"id", "all"};
// Nothing here makes the id and --all exclude each other, so cmd::Stop can arrive with both or
// with neither, and the code acting on it has to decide.
constexpr Arg stop_args[] = {
    {.id = "id", .placeholder = "ID", .kind = Kind::text},
    {.id = "all", .placeholder = "ALL", .kind = Kind::flag, .required = false, .long_name = "all"},
};

constexpr Id cleanup_session_group[] = {"session_id"};
constexpr Arg cleanup_session_args[] = {
    {.id = "session_id", .placeholder = "SESSION_ID", .kind = Kind::text},
};

constexpr Id reboot_group[] = {"id"};
constexpr Arg reboot_args[] = {
    {.id = "id", .placeholder = "ID", .kind = Kind::text},
};

// "signoff" and "stash" declare the same arguments.
constexpr Id id_has_psyche_group[] = {"id", "has_psyche"};
// has_psyche is text and not a flag, so it is a second word and not a switch. A change to this
// table reaches both commands, and both rows in extract.cpp have to follow.
constexpr Arg id_has_psyche_args[] = {
    {.id = "id", .placeholder = "ID", .kind = Kind::text, .required = true},
    {.id = "has_psyche", .placeholder = "HAS_PSYCHE", .kind = Kind::text},
};

constexpr Id reply_group[] = {"sender", "my_id"};
constexpr Arg reply_args[] = {
    {.id = "sender", .placeholder = "SENDER", .kind = Kind::text, .required = true},
    {.id = "my_id", .placeholder = "MY_ID", .kind = Kind::text},
};

constexpr Id new_alarm_group[] = {"self_id", "time_spec", "message_file", "message"};
// message takes many values and is trailing, so it has to stay last: with the words a b c d,
// self_id is a, time_spec is b and message is the list c, d. message_file is an option and takes
// no part in that count.
constexpr Arg new_alarm_args[] = {
    {.id = "self_id", .placeholder = "SELF_ID", .kind = Kind::text, .required = true},
    {.id = "time_spec", .placeholder = "TIME_SPEC", .kind = Kind::text, .required = true},
    {.id = "message_file",
     .placeholder = "MESSAGE_FILE",
     .kind = Kind::path,
     .help = "Optional path to a file whose contents are used as the alarm body. Takes "
             "precedence over stdin when set. Positional message args still win over both "
             "(MSYS-safe transports, D-14)",
     .long_name = "message-file"},
    {.id = "message", .placeholder = "MESSAGE", .kind = Kind::text, .many = true, .trailing = true},
};

constexpr Id list_working_group[] = {"self_id"};
constexpr Arg list_working_args[] = {
    {.id = "self_id", .placeholder = "SELF_ID", .kind = Kind::text},
};

constexpr Id psyche_wrapper_group[] = {"self_id", "period", "gen", "session_name"};
// All four are positional and required, so whatever starts this command has to pass them in
// exactly this order. period is u64 but gen is u32, so a gen above 4294967295 does not fit.
constexpr Arg psyche_wrapper_args[] = {
    {.id = "self_id", .placeholder = "SELF_ID", .kind = Kind::text, .required = true},
    {.id = "period", .placeholder = "PERIOD", .kind = Kind::u64, .required = true},
    {.id = "gen", .placeholder = "GEN", .kind = Kind::u32, .required = true},
    {.id = "session_name", .placeholder = "SESSION_NAME", .kind = Kind::text, .required = true},
};

// "_spine-wrapper" and "_touch-wrapper" declare the same arguments.
constexpr Id spine_touch_group[] = {"spine_id", "touch_id"};
// The order matters to the process that starts these commands: both words are plain text, so
// swapped values would be accepted and land in the wrong fields.
constexpr Arg spine_touch_args[] = {
    {.id = "spine_id", .placeholder = "SPINE_ID", .kind = Kind::text, .required = true},
    {.id = "touch_id", .placeholder = "TOUCH_ID", .kind = Kind::text, .required = true},
};

constexpr Id doctor_group[] = {"fix"};
constexpr Arg doctor_args[] = {
    {.id = "fix",
     .placeholder = "FIX",
     .kind = Kind::flag,
     .required = false,
     .help = "Auto-fix issues (clean stale perches, registry entries)",
     .long_name = "fix"},
};

constexpr Id echo_commune_group[] = {"session_uuid", "self_id", "psyche_id"};
constexpr Arg echo_commune_args[] = {
    {.id = "session_uuid", .placeholder = "SESSION_UUID", .kind = Kind::text, .required = true},
    {.id = "self_id", .placeholder = "SELF_ID", .kind = Kind::text, .required = true},
    {.id = "psyche_id", .placeholder = "PSYCHE_ID", .kind = Kind::text, .required = true},
};

/// Whether a subcommand shows in its parent's help listing.
enum class Shown { visible, hidden };

/// One subcommand's declaration in the shared form: name, argument group (an empty group
/// id declares no group, for a command without fields), arguments in field order, about
/// text, then hidden or alias.
constexpr args::CommandDecl sub(std::string_view name, std::string_view group,
                                std::span<const Id> members, std::span<const Arg> declarations,
                                std::string_view about, Shown shown = Shown::visible,
                                std::string_view alias = {}) {
  // The group flag follows from the group id, so passing an empty id is enough to declare none.
  // The spans only point at the tables, which therefore have to be constants with static lifetime
  // like those above. Settings not named here, such as subcommand_required, keep their defaults.
  return args::CommandDecl{.name = name,
                           .alias = alias,
                           .settings = {.about = about,
                                        .group_id = group,
                                        .members = members,
                                        .args = declarations,
                                        .has_group = !group.empty(),
                                        .hidden = shown == Shown::hidden}};
}

/// A subcommand whose record variant has no fields: no group, no arguments.
constexpr args::CommandDecl bare(std::string_view name, std::string_view about,
                                 Shown shown = Shown::visible) {
  return sub(name, {}, {}, {}, about, shown);
}

// Shorthands for the tables below. visible is the default, but has to be written out where an
// alias follows, since the alias is the last parameter.
constexpr Shown hidden = Shown::hidden;
constexpr Shown visible = Shown::visible;

// Written out because sub has no parameters for version or show_help_when_empty, so has_group must
// be set by hand. Unlike live_decl it does not set subcommand_required, in line with extract_cli,
// which accepts a missing subcommand and leaves command empty.
constexpr args::CommandDecl root_decl{
    .name = "vesk",
    .settings = {.about = "Devivor vesk messaging for Claude Code",
                 .version = "1.9.11",
                 .group_id = "Cli",
                 .has_group = true,
                 .show_help_when_empty = true}};

// The top-level subcommands in the order of the `Commands` variants, "live" between the two
// parts since its own subcommands are added below it.
constexpr args::CommandDecl before_live[] = {
    sub("setup", "Setup", setup_group, setup_args, "Register a perch (listener inbox)"),
    sub("poll", "Poll", poll_group, poll_args, "Poll for incoming messages"),
    sub("send", "Send", send_group, send_args, "Send a message to a target perch (fire-and-forget)",
        visible, "deliver"),
    sub("ring", "Ring", ring_group, ring_args, "Send a message and wait for reply (alias: ask)",
        visible, "ask"),
    sub("list", "List", list_group, list_args, "List active perches"),
    bare("whoami", "Identify which active perch belongs to this session"),
    sub("stop", "Stop", stop_group, stop_args, "Stop a perch or all perches"),
    sub("cleanup-session", "CleanupSession", cleanup_session_group, cleanup_session_args,
        "Clean up a session"),
    bare("gsd-setup", "Set up GSD workflow"),
    sub("reboot", "Reboot", reboot_group, reboot_args, "Reboot an agent"),
    sub("signoff", "Signoff", id_has_psyche_group, id_has_psyche_args,
        "Deprecated: use `live signoff` instead", hidden),
    sub("stash", "Stash", id_has_psyche_group, id_has_psyche_args,
        "Deprecated: use signoff instead", hidden),
    sub("reply", "Reply", reply_group, reply_args, "Deprecated: use `send --reply-to` instead",
        hidden),
    bare("session-resume", "Resume a session"),
    bare("plugin-session-start",
         "Plugin SessionStart hook handler (env var injection + session-resume)"),
};

// subcommand_required goes together with extraction: cmd::Live holds a nested record, and
// extract_live_commands returns an error when no subcommand is there to fill it.
constexpr args::CommandDecl live_decl{
    .name = "live",
    .settings = {.about = "Live agent subcommands",
                 .group_id = "Live",
                 .has_group = true,
                 .show_help_when_empty = true,
                 .subcommand_required = true}};

// With the 15 entries of before_live and "live" itself, these 12 make the 28 names of command_rows
// in extract.cpp. For a name declared here without a row there, extract_cli would return an empty
// command and no error.
constexpr args::CommandDecl after_live[] = {
    sub("new-alarm", "NewAlarm", new_alarm_group, new_alarm_args,
        "Schedule a one-shot timed reminder (formerly the live-scoped timed-pulse subcommand; "
        "relocated under $VESK because the Self listener owns firing. See Phase 18.7)"),
    bare("hook-subagent-start", "Hidden: SubagentStart hook handler (reads stdin JSON)", hidden),
    bare("hook-subagent-stop", "Hidden: SubagentStop hook handler (reads stdin JSON)", hidden),
    sub("list-working", "ListWorking", list_working_group, list_working_args,
        "List active working perches"),
    sub("_psyche-wrapper", "PsycheWrapper", psyche_wrapper_group, psyche_wrapper_args,
        "Hidden: Psyche wrapper loop (spawned by live start)", hidden),
    sub("_spine-wrapper", "SpineWrapper", spine_touch_group, spine_touch_args,
        "Hidden: Spine wrapper loop (spawned by boot-spine)", hidden),
    sub("_touch-wrapper", "TouchWrapper", spine_touch_group, spine_touch_args,
        "Hidden: Touch health-check loop (spawned by Spine wrapper)", hidden),
    bare("hook-check", "Hidden: PreToolUse hook handler (reads stdin JSON)", hidden),
    bare("hook-idle", "Hidden: Notification|idle_prompt hook handler (reads stdin JSON)", hidden),
    bare("hook-prompt", "Hidden: UserPromptSubmit hook handler (reads stdin JSON)", hidden),
    sub("doctor", "Doctor", doctor_group, doctor_args, "Run diagnostic checks on vesk/zun health"),
    sub("_echo-commune", "EchoCommune", echo_commune_group, echo_commune_args,
        "Hidden: Echo commune handler (spawned by Stop hook)", hidden),
};

// The nodes of the whole tree, worked out at compile time by the steps of
// add_subcommands<Commands> on a fresh root: a build copies them at once.
constexpr args::TreeImage<vesk_commands> vesk_image = [] {
  // The root is entry 0, which is why 0 is the parent in the calls below.
  args::TreeImage<vesk_commands> image(root_decl);
  image.add_all(0, before_live);
  // The id returned by add is kept as the parent for the live subcommands. They go in before
  // after_live, the same sequence as in add_subcommands<Commands>; change both, or the two ways of
  // building the tree differ.
  const args::CommandId live = image.add(0, live_decl);
  image.add_all(live, live_grammar::live_commands);
  image.add_all(0, after_live);
  return image;
}();
// Of the 46 entries, 1 is the root, 28 are top-level names and 2 are the aliases "deliver" and
// "ask", which leaves 15 for the live commands. Adding a command or an alias means raising
// vesk_commands.
static_assert(vesk_image.complete());

}  // namespace

template <>
args::Tree build_command<Cli>() {
  return args::Tree(vesk_image, vesk_commands);
}

template <>
args::Command add_subcommands<Commands>(args::Command root) {
  root.add_all(before_live);
  // add returns the new "live" node, which becomes the parent for its own subcommands; passing
  // root instead would put them at the top level, where "stop", "list" and "signoff" already
  // exist.
  add_subcommands<LiveCommands>(root.add(live_decl));
  root.add_all(after_live);
  return root;
}

}  // namespace vesk
