// The 15 subcommands of "live", built in the same steps as the top-level ones (no alias,
// none hidden) and attached to the "live" command once complete.

#include "cli/grammar.hpp"

namespace vesk {
namespace {

using Kind = args::ValueKind;

/// Declares the required "id" positional and the optional "--period" option.
void add_id_period(args::Command& command) {
  command.arg({.id = "id", .placeholder = "ID", .kind = Kind::text, .required = true});
  command.arg({.id = "period", .placeholder = "PERIOD", .kind = Kind::u64, .long_name = "period"});
}

/// Adds a subcommand whose only argument is the optional positional "self_id".
void add_optional_self_id(args::Command& live, std::string_view name, std::string_view group,
                          std::string_view about) {
  args::Command c = live.new_command(name);
  c.group(group, {"self_id"});
  c.arg({.id = "self_id", .placeholder = "SELF_ID", .kind = Kind::text});
  c.about(about);
  live.subcommand(c);
}

}  // namespace

template <>
args::Command add_subcommands<LiveCommands>(args::Command live) {
  {
    args::Command c = live.new_command("start");
    c.group("Start", {"id", "period"});
    add_id_period(c);
    c.about("Start a live agent");
    live.subcommand(c);
  }
  {
    args::Command c = live.new_command("stop");
    c.group("Stop", {"id", "all"});
    c.arg({.id = "id", .placeholder = "ID", .kind = Kind::text});
    c.arg({.id = "all",
           .placeholder = "ALL",
           .kind = Kind::flag,
           .required = false,
           .long_name = "all"});
    c.about("Stop a live agent or all live agents");
    live.subcommand(c);
  }
  {
    args::Command c = live.new_command("list");
    c.about("List live agents");
    live.subcommand(c);
  }
  add_optional_self_id(live, "commune", "Commune",
                       "Send a communal update (reads message body from stdin)");
  {
    args::Command c = live.new_command("pulse-wait");
    c.group("PulseWait", {"seconds"});
    c.arg({.id = "seconds", .placeholder = "SECONDS", .kind = Kind::u64, .required = true});
    c.about("Wait for a pulse");
    live.subcommand(c);
  }
  {
    args::Command c = live.new_command("list-psyches");
    c.about("List psyche processes");
    live.subcommand(c);
  }
  {
    args::Command c = live.new_command("context-save");
    c.group("ContextSave", {"self_id", "summary"});
    c.arg({.id = "self_id", .placeholder = "SELF_ID", .kind = Kind::text, .required = true});
    c.arg({.id = "summary",
           .placeholder = "SUMMARY",
           .kind = Kind::text,
           .many = true,
           .trailing = true});
    c.about("Save context for a live agent");
    live.subcommand(c);
  }
  add_optional_self_id(live, "psyche-download", "PsycheDownload", "Download psyche state");
  add_optional_self_id(live, "clear-psyche", "ClearPsyche", "Clear psyche state");
  {
    args::Command c = live.new_command("revive");
    c.group("Revive", {"id", "period"});
    add_id_period(c);
    c.about("Revive a live agent");
    live.subcommand(c);
  }
  {
    args::Command c = live.new_command("boot-spine");
    c.group("BootSpine", {"id"});
    c.arg({.id = "id", .placeholder = "ID", .kind = Kind::text, .required = true});
    c.about("Start the Spine supervisor");
    live.subcommand(c);
  }
  {
    args::Command c = live.new_command("signoff");
    c.group("Signoff", {"id", "has_psyche", "message"});
    c.arg({.id = "id", .placeholder = "ID", .kind = Kind::text, .required = true});
    c.arg({.id = "has_psyche", .placeholder = "HAS_PSYCHE", .kind = Kind::text});
    c.arg({.id = "message",
           .placeholder = "MESSAGE",
           .kind = Kind::text,
           .help = "Optional final commune message bundled with signoff",
           .long_name = "message",
           .short_name = 'm'});
    c.about("Graceful signoff with INIT_SIGNOFF");
    live.subcommand(c);
  }
  {
    args::Command c = live.new_command("amend-signoff");
    c.group("AmendSignoff", {"self_id", "message"});
    c.arg({.id = "self_id", .placeholder = "SELF_ID", .kind = Kind::text, .required = true});
    c.arg({.id = "message",
           .placeholder = "MESSAGE",
           .kind = Kind::text,
           .many = true,
           .trailing = true});
    c.about("Amend Psyche context after signoff with additional notes");
    live.subcommand(c);
  }
  {
    args::Command c = live.new_command("fork");
    c.group("Fork", {"src", "new_id", "period"});
    c.arg(
        {.id = "src",
         .placeholder = "SRC",
         .kind = Kind::text,
         .required = true,
         .help = "Source agent ID \u2014 must have an existing context file in psyches/tracked/"});
    c.arg({.id = "new_id",
           .placeholder = "NEW_ID",
           .kind = Kind::text,
           .required = true,
           .help = "New agent ID \u2014 must not already have an veskery perch"});
    c.arg({.id = "period", .placeholder = "PERIOD", .kind = Kind::u64, .long_name = "period"});
    c.about(
        "Fork an existing live agent's psyche state to a new ID and start it. Copies "
        "{src}.md and {src}-memformat.xml from psyche_dir, then runs `live start <new_id>`. "
        "Both ids are validated against id_validate regex");
    live.subcommand(c);
  }
  {
    args::Command c = live.new_command("pick-spec");
    c.group("PickSpec", {"resolve"});
    c.arg({.id = "resolve",
           .placeholder = "RESOLVE",
           .kind = Kind::text,
           .help = "Resolve a user-typed agent name against project + veskery state. When set, "
                   "output kind is \"resolve\" instead of auto/pick/prompt-new",
           .long_name = "resolve"});
    c.about(
        "Build an AskUserQuestion-ready JSON spec for /zun:live no-arg picker. Without "
        "--resolve, emits an `auto`/`pick`/`prompt-new` spec based on project-local repo "
        "history. With --resolve <name>, emits a `resolve` spec describing cross-repo "
        "collision state for that name");
    live.subcommand(c);
  }
  return live;
}

}  // namespace vesk
