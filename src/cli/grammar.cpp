// The root command and the top-level subcommands of vesk. Each subcommand is built in
// the same steps: name, argument group, arguments in field order, about text, alias or
// hidden, then attached to its parent once complete.

#include "cli/grammar.hpp"

namespace vesk {
namespace {

using Kind = args::ValueKind;

// Exact sizes of the vesk tree, so that a build allocates each vector once.
constexpr args::Capacity vesk_capacity{.commands = 46, .args = 67, .members = 67};

/// Declares the two required positionals "spine_id" and "touch_id" of the wrappers.
void add_spine_touch_ids(args::Command& command) {
  command.arg({.id = "spine_id", .placeholder = "SPINE_ID", .kind = Kind::text, .required = true});
  command.arg({.id = "touch_id", .placeholder = "TOUCH_ID", .kind = Kind::text, .required = true});
}

/// Declares "id" (required) and "has_psyche" (optional) of the deprecated commands.
void add_id_has_psyche(args::Command& command) {
  command.arg({.id = "id", .placeholder = "ID", .kind = Kind::text, .required = true});
  command.arg({.id = "has_psyche", .placeholder = "HAS_PSYCHE", .kind = Kind::text});
}

/// Adds a subcommand without arguments: name, about text, optionally hidden.
void add_bare(args::Command& parent, std::string_view name, std::string_view about,
              bool hidden = false) {
  args::Command c = parent.new_command(name);
  c.about(about);
  if (hidden) c.hidden();
  parent.subcommand(c);
}

}  // namespace

template <>
args::Tree build_command<Cli>() {
  args::Tree tree("vesk", vesk_capacity);
  args::Command root = tree.root();
  root.group("Cli", {});
  add_subcommands<Commands>(root);
  root.about("Devivor vesk messaging for Claude Code");
  root.version("1.9.11");
  root.show_help_when_empty();
  return tree;
}

template <>
args::Command add_subcommands<Commands>(args::Command root) {
  {
    args::Command c = root.new_command("setup");
    c.group("Setup", {"id", "mode"});
    c.arg({.id = "id", .placeholder = "ID", .kind = Kind::text, .required = true});
    c.arg({.id = "mode",
           .placeholder = "MODE",
           .kind = Kind::text,
           .required = false,
           .default_value = "listen"});
    c.about("Register a perch (listener inbox)");
    root.subcommand(c);
  }
  {
    args::Command c = root.new_command("poll");
    c.group("Poll", {"id", "mode", "setup", "live", "psyche", "timeout", "session_id",
                     "pulse_interval", "once"});
    c.arg({.id = "id", .placeholder = "ID", .kind = Kind::text, .required = true});
    c.arg({.id = "mode",
           .placeholder = "MODE",
           .kind = Kind::text,
           .required = false,
           .default_value = "listen"});
    c.arg({.id = "setup",
           .placeholder = "SETUP",
           .kind = Kind::flag,
           .required = false,
           .long_name = "setup"});
    c.arg({.id = "live",
           .placeholder = "LIVE",
           .kind = Kind::flag,
           .required = false,
           .long_name = "live"});
    c.arg({.id = "psyche",
           .placeholder = "PSYCHE",
           .kind = Kind::flag,
           .required = false,
           .long_name = "psyche"});
    c.arg({.id = "timeout",
           .placeholder = "TIMEOUT",
           .kind = Kind::u64,
           .required = false,
           .help = "TCP accept timeout in milliseconds (default: 500)",
           .long_name = "timeout",
           .default_value = "500"});
    c.arg({.id = "session_id",
           .placeholder = "SESSION_ID",
           .kind = Kind::text,
           .help = "Use this session ID instead of generating one (accepts Claude Code UUID)",
           .long_name = "session-id"});
    c.arg({.id = "pulse_interval",
           .placeholder = "PULSE_INTERVAL",
           .kind = Kind::u64,
           .help = "Pulse interval in seconds. Emit PULSE_TRIGGER and exit after this many "
                   "seconds with no message",
           .long_name = "pulse-interval"});
    c.arg({.id = "once",
           .placeholder = "ONCE",
           .kind = Kind::flag,
           .required = false,
           .help = "Exit after delivering one event (legacy one-shot mode for Bash fallback "
                   "callers). Default behavior is stream mode (long-running, one <EVENT> line "
                   "per delivery)",
           .long_name = "once"});
    c.about("Poll for incoming messages");
    root.subcommand(c);
  }
  {
    args::Command c = root.new_command("send");
    c.group("Send", {"target", "from", "reply_to", "deferred"});
    c.arg({.id = "target", .placeholder = "TARGET", .kind = Kind::text, .required = true});
    c.arg({.id = "from", .placeholder = "FROM", .kind = Kind::text});
    c.arg({.id = "reply_to",
           .placeholder = "REPLY_TO",
           .kind = Kind::text,
           .help = "Reply to a sender (formerly standalone reply command)",
           .long_name = "reply-to"});
    c.arg({.id = "deferred",
           .placeholder = "DEFERRED",
           .kind = Kind::flag,
           .required = false,
           .help = "Deferred delivery: spool only, no TCP wake. Hooks deliver on natural cadence",
           .long_name = "deferred"});
    c.about("Send a message to a target perch (fire-and-forget)");
    c.alias("deliver");
    root.subcommand(c);
  }
  {
    args::Command c = root.new_command("ring");
    c.group("Ring", {"target", "from"});
    c.arg({.id = "target", .placeholder = "TARGET", .kind = Kind::text, .required = true});
    c.arg({.id = "from", .placeholder = "FROM", .kind = Kind::text});
    c.about("Send a message and wait for reply (alias: ask)");
    c.alias("ask");
    root.subcommand(c);
  }
  {
    args::Command c = root.new_command("list");
    c.group("List", {"online"});
    c.arg({.id = "online",
           .placeholder = "ONLINE",
           .kind = Kind::flag,
           .required = false,
           .help = "Show only online perches",
           .long_name = "online"});
    c.about("List active perches");
    root.subcommand(c);
  }
  add_bare(root, "whoami", "Identify which active perch belongs to this session");
  {
    args::Command c = root.new_command("stop");
    c.group("Stop", {"id", "all"});
    c.arg({.id = "id", .placeholder = "ID", .kind = Kind::text});
    c.arg({.id = "all",
           .placeholder = "ALL",
           .kind = Kind::flag,
           .required = false,
           .long_name = "all"});
    c.about("Stop a perch or all perches");
    root.subcommand(c);
  }
  {
    args::Command c = root.new_command("cleanup-session");
    c.group("CleanupSession", {"session_id"});
    c.arg({.id = "session_id", .placeholder = "SESSION_ID", .kind = Kind::text});
    c.about("Clean up a session");
    root.subcommand(c);
  }
  add_bare(root, "gsd-setup", "Set up GSD workflow");
  {
    args::Command c = root.new_command("reboot");
    c.group("Reboot", {"id"});
    c.arg({.id = "id", .placeholder = "ID", .kind = Kind::text});
    c.about("Reboot an agent");
    root.subcommand(c);
  }
  {
    args::Command c = root.new_command("signoff");
    c.group("Signoff", {"id", "has_psyche"});
    add_id_has_psyche(c);
    c.about("Deprecated: use `live signoff` instead");
    c.hidden();
    root.subcommand(c);
  }
  {
    args::Command c = root.new_command("stash");
    c.group("Stash", {"id", "has_psyche"});
    add_id_has_psyche(c);
    c.about("Deprecated: use signoff instead");
    c.hidden();
    root.subcommand(c);
  }
  {
    args::Command c = root.new_command("reply");
    c.group("Reply", {"sender", "my_id"});
    c.arg({.id = "sender", .placeholder = "SENDER", .kind = Kind::text, .required = true});
    c.arg({.id = "my_id", .placeholder = "MY_ID", .kind = Kind::text});
    c.about("Deprecated: use `send --reply-to` instead");
    c.hidden();
    root.subcommand(c);
  }
  add_bare(root, "session-resume", "Resume a session");
  add_bare(root, "plugin-session-start",
           "Plugin SessionStart hook handler (env var injection + session-resume)");
  {
    args::Command c = root.new_command("live");
    c.group("Live", {});
    add_subcommands<LiveCommands>(c);
    c.subcommand_required();
    c.show_help_when_empty();
    c.about("Live agent subcommands");
    root.subcommand(c);
  }
  {
    args::Command c = root.new_command("new-alarm");
    c.group("NewAlarm", {"self_id", "time_spec", "message_file", "message"});
    c.arg({.id = "self_id", .placeholder = "SELF_ID", .kind = Kind::text, .required = true});
    c.arg({.id = "time_spec", .placeholder = "TIME_SPEC", .kind = Kind::text, .required = true});
    c.arg({.id = "message_file",
           .placeholder = "MESSAGE_FILE",
           .kind = Kind::path,
           .help = "Optional path to a file whose contents are used as the alarm body. Takes "
                   "precedence over stdin when set. Positional message args still win over "
                   "both (MSYS-safe transports, D-14)",
           .long_name = "message-file"});
    c.arg({.id = "message",
           .placeholder = "MESSAGE",
           .kind = Kind::text,
           .many = true,
           .trailing = true});
    c.about(
        "Schedule a one-shot timed reminder (formerly the live-scoped timed-pulse "
        "subcommand; relocated under $VESK because the Self listener owns firing. See "
        "Phase 18.7)");
    root.subcommand(c);
  }
  add_bare(root, "hook-subagent-start", "Hidden: SubagentStart hook handler (reads stdin JSON)",
           true);
  add_bare(root, "hook-subagent-stop", "Hidden: SubagentStop hook handler (reads stdin JSON)",
           true);
  {
    args::Command c = root.new_command("list-working");
    c.group("ListWorking", {"self_id"});
    c.arg({.id = "self_id", .placeholder = "SELF_ID", .kind = Kind::text});
    c.about("List active working perches");
    root.subcommand(c);
  }
  {
    args::Command c = root.new_command("_psyche-wrapper");
    c.group("PsycheWrapper", {"self_id", "period", "gen", "session_name"});
    c.arg({.id = "self_id", .placeholder = "SELF_ID", .kind = Kind::text, .required = true});
    c.arg({.id = "period", .placeholder = "PERIOD", .kind = Kind::u64, .required = true});
    c.arg({.id = "gen", .placeholder = "GEN", .kind = Kind::u32, .required = true});
    c.arg({.id = "session_name",
           .placeholder = "SESSION_NAME",
           .kind = Kind::text,
           .required = true});
    c.about("Hidden: Psyche wrapper loop (spawned by live start)");
    c.hidden();
    root.subcommand(c);
  }
  {
    args::Command c = root.new_command("_spine-wrapper");
    c.group("SpineWrapper", {"spine_id", "touch_id"});
    add_spine_touch_ids(c);
    c.about("Hidden: Spine wrapper loop (spawned by boot-spine)");
    c.hidden();
    root.subcommand(c);
  }
  {
    args::Command c = root.new_command("_touch-wrapper");
    c.group("TouchWrapper", {"spine_id", "touch_id"});
    add_spine_touch_ids(c);
    c.about("Hidden: Touch health-check loop (spawned by Spine wrapper)");
    c.hidden();
    root.subcommand(c);
  }
  add_bare(root, "hook-check", "Hidden: PreToolUse hook handler (reads stdin JSON)", true);
  add_bare(root, "hook-idle", "Hidden: Notification|idle_prompt hook handler (reads stdin JSON)",
           true);
  add_bare(root, "hook-prompt", "Hidden: UserPromptSubmit hook handler (reads stdin JSON)", true);
  {
    args::Command c = root.new_command("doctor");
    c.group("Doctor", {"fix"});
    c.arg({.id = "fix",
           .placeholder = "FIX",
           .kind = Kind::flag,
           .required = false,
           .help = "Auto-fix issues (clean stale perches, registry entries)",
           .long_name = "fix"});
    c.about("Run diagnostic checks on vesk/zun health");
    root.subcommand(c);
  }
  {
    args::Command c = root.new_command("_echo-commune");
    c.group("EchoCommune", {"session_uuid", "self_id", "psyche_id"});
    c.arg({.id = "session_uuid",
           .placeholder = "SESSION_UUID",
           .kind = Kind::text,
           .required = true});
    c.arg({.id = "self_id", .placeholder = "SELF_ID", .kind = Kind::text, .required = true});
    c.arg({.id = "psyche_id", .placeholder = "PSYCHE_ID", .kind = Kind::text, .required = true});
    c.about("Hidden: Echo commune handler (spawned by Stop hook)");
    c.hidden();
    root.subcommand(c);
  }
  return root;
}

}  // namespace vesk
