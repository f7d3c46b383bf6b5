// The peer: the whole vesk grammar declared with a widely used header-only parser (from its
// Debian package) as vesk declares it (placeholders, argument groups, hidden commands,
// aliases, defaults), parsed into the same typed records, with a fresh parser per vector and
// with one parser reused.
// Built only when the package is installed; see bench/CMakeLists.txt.

#include <benchmark/benchmark.h>

#include <CLI/CLI.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "case_vectors.hpp"
#include "workloads.hpp"
#include "cli/parse.hpp"
#include "cli/records.hpp"

namespace {

/// One record of every vesk subcommand: the peer binds each option and positional straight
/// to its typed field, and extraction moves the chosen record into a `vesk::Cli`.
struct PeerRecords {
  // The parser writes a bound field only when its argument is given, so these initialisers are the
  // defaults a parse ends with: `vesk poll p1` leaves mode at "listen" and timeout at 500. They
  // must equal vesk's own defaults, or peer_agrees fails on a vector that omits the argument.
  vesk::cmd::Setup setup{.id = {}, .mode = "listen"};
  vesk::cmd::Poll poll{.id = {}, .mode = "listen", .setup = false, .live = false,
                       .psyche = false, .timeout = 500, .session_id = {},
                       .pulse_interval = {}, .once = false};
  vesk::cmd::Send send;
  vesk::cmd::Ring ring;
  vesk::cmd::List list;
  vesk::cmd::Stop stop;
  vesk::cmd::CleanupSession cleanup_session;
  vesk::cmd::Reboot reboot;
  vesk::cmd::Signoff signoff;
  vesk::cmd::Stash stash;
  vesk::cmd::Reply reply;
  vesk::cmd::NewAlarm new_alarm;
  // Kept outside new_alarm because the option binds to a string. extract turns it into the
  // record's message_file, and an empty optional there means the option was not given.
  std::optional<std::string> message_file;  // the peer takes no path type: converted once
  vesk::cmd::ListWorking list_working;
  vesk::cmd::PsycheWrapper psyche_wrapper;
  vesk::cmd::SpineWrapper spine_wrapper;
  vesk::cmd::TouchWrapper touch_wrapper;
  vesk::cmd::Doctor doctor;
  vesk::cmd::EchoCommune echo_commune;
  vesk::live::Start live_start;
  vesk::live::Stop live_stop;
  vesk::live::Commune live_commune;
  vesk::live::PulseWait live_pulse_wait;
  vesk::live::ContextSave live_context_save;
  vesk::live::PsycheDownload live_psyche_download;
  vesk::live::ClearPsyche live_clear_psyche;
  vesk::live::Revive live_revive;
  vesk::live::BootSpine live_boot_spine;
  vesk::live::Signoff live_signoff;
  vesk::live::AmendSignoff live_amend_signoff;
  vesk::live::Fork live_fork;
  vesk::live::PickSpec live_pick_spec;
};

// Adds a subcommand under `parent`, which owns it; the returned pointer stays valid only as long
// as the parent lives and must not be deleted. An empty group name drops the command from the help
// text, yet it still parses like the others.
CLI::App* sub(CLI::App& parent, const char* name, const char* about, bool hidden = false) {
  CLI::App* c = parent.add_subcommand(name, about);
  if (hidden) c->group("");
  return c;
}

/// A positional or option with its placeholder and argument group, as vesk declares them.
template <class T>
CLI::Option* arg(CLI::App* c, const char* group, const char* name, T& field,
                 const char* placeholder, const char* help = "") {
  // Binding is by reference: the parser keeps the address of `field` and converts the word to T
  // during the parse. A name without dashes declares a positional, one with dashes an option. The
  // placeholder and the group only shape the help text. The option is returned so that callers can
  // chain required() or capture_default_str().
  return c->add_option(name, field, help)->type_name(placeholder)->group(group);
}

// A flag takes no value: its presence sets `field` to true, and its absence leaves the field as it
// was, so it must be false before each parse.
CLI::Option* flag(CLI::App* c, const char* group, const char* name, bool& field,
                  const char* help = "") {
  return c->add_flag(name, field, help)->group(group);
}

// `c` is reused for each subcommand in turn, so every arg and flag call belongs to the nearest sub
// call above it. Commands without arguments ignore the returned pointer, and extract_live makes
// their empty records from the name alone.
void declare_live(CLI::App& root, PeerRecords& r) {
  CLI::App* live = sub(root, "live", "Live agent subcommands");
  // Exactly one live subcommand is needed: a bare `vesk live` is refused, which is what lets
  // extract_live take the front of the list without checking it. Once that one is found, a later
  // word that equals a subcommand name is an ordinary value, so `live start stop` gives the id
  // "stop".
  live->require_subcommand(1);
  CLI::App* c = sub(*live, "start", "Start a live agent");
  arg(c, "Start", "id", r.live_start.id, "ID")->required();
  arg(c, "Start", "--period", r.live_start.period, "PERIOD");
  c = sub(*live, "stop", "Stop a live agent or all live agents");
  arg(c, "Stop", "id", r.live_stop.id, "ID");
  flag(c, "Stop", "--all", r.live_stop.all);
  sub(*live, "list", "List live agents");
  c = sub(*live, "commune", "Send a communal update (reads message body from stdin)");
  arg(c, "Commune", "self_id", r.live_commune.self_id, "SELF_ID");
  c = sub(*live, "pulse-wait", "Wait for a pulse");
  arg(c, "PulseWait", "seconds", r.live_pulse_wait.seconds, "SECONDS")->required();
  sub(*live, "list-psyches", "List psyche processes");
  c = sub(*live, "context-save", "Save context for a live agent");
  // The single id comes first and the list after it, since positionals are filled in the order
  // they are declared: `live context-save s1 a b` gives self_id "s1" and summary {"a", "b"}.
  arg(c, "ContextSave", "self_id", r.live_context_save.self_id, "SELF_ID")->required();
  arg(c, "ContextSave", "summary", r.live_context_save.summary, "SUMMARY");
  c = sub(*live, "psyche-download", "Download psyche state");
  arg(c, "PsycheDownload", "self_id", r.live_psyche_download.self_id, "SELF_ID");
  c = sub(*live, "clear-psyche", "Clear psyche state");
  arg(c, "ClearPsyche", "self_id", r.live_clear_psyche.self_id, "SELF_ID");
  c = sub(*live, "revive", "Revive a live agent");
  arg(c, "Revive", "id", r.live_revive.id, "ID")->required();
  arg(c, "Revive", "--period", r.live_revive.period, "PERIOD");
  c = sub(*live, "boot-spine", "Start the Spine supervisor");
  arg(c, "BootSpine", "id", r.live_boot_spine.id, "ID")->required();
  c = sub(*live, "signoff", "Graceful signoff with INIT_SIGNOFF");
  // This fills live_signoff, not the record of the hidden top-level command with the same name.
  // The two have different parents, so their names do not clash, and each is extracted by its own
  // function.
  arg(c, "Signoff", "id", r.live_signoff.id, "ID")->required();
  arg(c, "Signoff", "has_psyche", r.live_signoff.has_psyche, "HAS_PSYCHE");
  arg(c, "Signoff", "-m,--message", r.live_signoff.message, "MESSAGE",
      "Optional final commune message bundled with signoff");
  c = sub(*live, "amend-signoff", "Amend Psyche context after signoff with additional notes");
  arg(c, "AmendSignoff", "self_id", r.live_amend_signoff.self_id, "SELF_ID")->required();
  arg(c, "AmendSignoff", "message", r.live_amend_signoff.message, "MESSAGE");
  c = sub(*live, "fork",
          "Fork an existing live agent's psyche state to a new ID and start it. Copies {src}.md "
          "and {src}-memformat.xml from psyche_dir, then runs `live start <new_id>`. Both ids "
          "are validated against id_validate regex");
  // Declaration order decides which word goes where: `live fork a b` reads src "a" and new_id "b".
  // Swapping the two declarations would still compile but exchange source and target.
  arg(c, "Fork", "src", r.live_fork.src, "SRC",
      "Source agent ID \u2014 must have an existing context file in psyches/tracked/")
      ->required();
  arg(c, "Fork", "new_id", r.live_fork.new_id, "NEW_ID",
      "New agent ID \u2014 must not already have an veskery perch")
      ->required();
  arg(c, "Fork", "--period", r.live_fork.period, "PERIOD");
  c = sub(*live, "pick-spec",
          "Build an AskUserQuestion-ready JSON spec for /zun:live no-arg picker. Without "
          "--resolve, emits an `auto`/`pick`/`prompt-new` spec based on project-local repo "
          "history. With --resolve <name>, emits a `resolve` spec describing cross-repo "
          "collision state for that name");
  arg(c, "PickSpec", "--resolve", r.live_pick_spec.resolve, "RESOLVE",
      "Resolve a user-typed agent name against project + veskery state. When set, "
      "output kind is \"resolve\" instead of auto/pick/prompt-new");
}

/// Declares the whole vesk grammar on `app`, binding every value to a field of `r`.
void declare(CLI::App& app, PeerRecords& r) {
  app.set_version_flag("-V,--version", "1.9.11");
  // No subcommand is accepted as well as one, so a bare `vesk` parses and extract returns an empty
  // vesk::Cli for it. The upper limit of one also keeps later words as values: in `vesk send
  // stop`, "stop" is the target and not a second command.
  app.require_subcommand(0, 1);
  CLI::App* c = sub(app, "setup", "Register a perch (listener inbox)");
  arg(c, "Setup", "id", r.setup.id, "ID")->required();
  // The default is read from the field at this moment and stored as text for the help. The value a
  // parse yields comes from the PeerRecords initialiser, so a default is changed there and the
  // help follows.
  arg(c, "Setup", "mode", r.setup.mode, "MODE")->capture_default_str();
  c = sub(app, "poll", "Poll for incoming messages");
  arg(c, "Poll", "id", r.poll.id, "ID")->required();
  arg(c, "Poll", "mode", r.poll.mode, "MODE")->capture_default_str();
  flag(c, "Poll", "--setup", r.poll.setup);
  flag(c, "Poll", "--live", r.poll.live);
  flag(c, "Poll", "--psyche", r.poll.psyche);
  arg(c, "Poll", "--timeout", r.poll.timeout, "TIMEOUT",
      "TCP accept timeout in milliseconds (default: 500)")
      ->capture_default_str();
  arg(c, "Poll", "--session-id", r.poll.session_id, "SESSION_ID",
      "Use this session ID instead of generating one (accepts Claude Code UUID)");
  arg(c, "Poll", "--pulse-interval", r.poll.pulse_interval, "PULSE_INTERVAL",
      "Pulse interval in seconds. Emit PULSE_TRIGGER and exit after this many seconds "
      "with no message");
  flag(c, "Poll", "--once", r.poll.once,
       "Exit after delivering one event (legacy one-shot mode for Bash fallback callers). "
       "Default behavior is stream mode (long-running, one <EVENT> line per delivery)");
  c = sub(app, "send", "Send a message to a target perch (fire-and-forget)");
  // An alias only adds another word that matches. The command's name stays "send", so `vesk
  // deliver x` reaches the "send" line of extract and needs no case of its own.
  c->alias("deliver");
  arg(c, "Send", "target", r.send.target, "TARGET")->required();
  arg(c, "Send", "from", r.send.from, "FROM");
  arg(c, "Send", "--reply-to", r.send.reply_to, "REPLY_TO",
      "Reply to a sender (formerly standalone reply command)");
  flag(c, "Send", "--deferred", r.send.deferred,
       "Deferred delivery: spool only, no TCP wake. Hooks deliver on natural cadence");
  c = sub(app, "ring", "Send a message and wait for reply (alias: ask)");
  c->alias("ask");
  arg(c, "Ring", "target", r.ring.target, "TARGET")->required();
  arg(c, "Ring", "from", r.ring.from, "FROM");
  c = sub(app, "list", "List active perches");
  flag(c, "List", "--online", r.list.online, "Show only online perches");
  sub(app, "whoami", "Identify which active perch belongs to this session");
  c = sub(app, "stop", "Stop a perch or all perches");
  arg(c, "Stop", "id", r.stop.id, "ID");
  flag(c, "Stop", "--all", r.stop.all);
  c = sub(app, "cleanup-session", "Clean up a session");
  arg(c, "CleanupSession", "session_id", r.cleanup_session.session_id, "SESSION_ID");
  sub(app, "gsd-setup", "Set up GSD workflow");
  c = sub(app, "reboot", "Reboot an agent");
  arg(c, "Reboot", "id", r.reboot.id, "ID");
  // Deprecated commands are hidden but still declared with their full arguments, because they must
  // parse into their own typed records like the visible ones.
  c = sub(app, "signoff", "Deprecated: use `live signoff` instead", true);
  arg(c, "Signoff", "id", r.signoff.id, "ID")->required();
  arg(c, "Signoff", "has_psyche", r.signoff.has_psyche, "HAS_PSYCHE");
  c = sub(app, "stash", "Deprecated: use signoff instead", true);
  arg(c, "Stash", "id", r.stash.id, "ID")->required();
  arg(c, "Stash", "has_psyche", r.stash.has_psyche, "HAS_PSYCHE");
  c = sub(app, "reply", "Deprecated: use `send --reply-to` instead", true);
  arg(c, "Reply", "sender", r.reply.sender, "SENDER")->required();
  arg(c, "Reply", "my_id", r.reply.my_id, "MY_ID");
  sub(app, "session-resume", "Resume a session");
  sub(app, "plugin-session-start",
      "Plugin SessionStart hook handler (env var injection + session-resume)");
  // The live commands get their own parent, so names such as "start", "stop" and "list" inside it
  // are matched only after the word `live`.
  declare_live(app, r);
  c = sub(app, "new-alarm",
          "Schedule a one-shot timed reminder (formerly the live-scoped timed-pulse subcommand; "
          "relocated under $VESK because the Self listener owns firing. See Phase 18.7)");
  arg(c, "NewAlarm", "self_id", r.new_alarm.self_id, "SELF_ID")->required();
  arg(c, "NewAlarm", "time_spec", r.new_alarm.time_spec, "TIME_SPEC")->required();
  // Bound to the separate string in `r`, unlike its neighbours, which write straight into
  // new_alarm. It is an option, so it does not shift the positionals: self_id, time_spec and
  // message still take their words in that order.
  arg(c, "NewAlarm", "--message-file", r.message_file, "MESSAGE_FILE",
      "Optional path to a file whose contents are used as the alarm body. Takes "
      "precedence over stdin when set. Positional message args still win over both "
      "(MSYS-safe transports, D-14)");
  arg(c, "NewAlarm", "message", r.new_alarm.message, "MESSAGE");
  sub(app, "hook-subagent-start", "Hidden: SubagentStart hook handler (reads stdin JSON)", true);
  sub(app, "hook-subagent-stop", "Hidden: SubagentStop hook handler (reads stdin JSON)", true);
  c = sub(app, "list-working", "List active working perches");
  arg(c, "ListWorking", "self_id", r.list_working.self_id, "SELF_ID");
  c = sub(app, "_psyche-wrapper", "Hidden: Psyche wrapper loop (spawned by live start)", true);
  // All four positionals are required, so a call with three words after the command name throws
  // during the parse and gives no record.
  arg(c, "PsycheWrapper", "self_id", r.psyche_wrapper.self_id, "SELF_ID")->required();
  arg(c, "PsycheWrapper", "period", r.psyche_wrapper.period, "PERIOD")->required();
  arg(c, "PsycheWrapper", "gen", r.psyche_wrapper.gen, "GEN")->required();
  arg(c, "PsycheWrapper", "session_name", r.psyche_wrapper.session_name, "SESSION_NAME")
      ->required();
  c = sub(app, "_spine-wrapper", "Hidden: Spine wrapper loop (spawned by boot-spine)", true);
  arg(c, "SpineWrapper", "spine_id", r.spine_wrapper.spine_id, "SPINE_ID")->required();
  arg(c, "SpineWrapper", "touch_id", r.spine_wrapper.touch_id, "TOUCH_ID")->required();
  c = sub(app, "_touch-wrapper", "Hidden: Touch health-check loop (spawned by Spine wrapper)",
          true);
  arg(c, "TouchWrapper", "spine_id", r.touch_wrapper.spine_id, "SPINE_ID")->required();
  arg(c, "TouchWrapper", "touch_id", r.touch_wrapper.touch_id, "TOUCH_ID")->required();
  sub(app, "hook-check", "Hidden: PreToolUse hook handler (reads stdin JSON)", true);
  sub(app, "hook-idle", "Hidden: Notification|idle_prompt hook handler (reads stdin JSON)", true);
  sub(app, "hook-prompt", "Hidden: UserPromptSubmit hook handler (reads stdin JSON)", true);
  c = sub(app, "doctor", "Run diagnostic checks on vesk/zun health");
  flag(c, "Doctor", "--fix", r.doctor.fix,
       "Auto-fix issues (clean stale perches, registry entries)");
  c = sub(app, "_echo-commune", "Hidden: Echo commune handler (spawned by Stop hook)", true);
  arg(c, "EchoCommune", "session_uuid", r.echo_commune.session_uuid, "SESSION_UUID")->required();
  arg(c, "EchoCommune", "self_id", r.echo_commune.self_id, "SELF_ID")->required();
  arg(c, "EchoCommune", "psyche_id", r.echo_commune.psyche_id, "PSYCHE_ID")->required();
}

/// The chosen live record, moved out of `r`.
vesk::LiveCommands extract_live(const CLI::App& live, PeerRecords& r) {
  using vesk::LiveCommands;
  // The list returned here is a temporary, but the reference stays good because the name lives in
  // the subcommand, which `live` owns. The front exists because declare_live demands one
  // subcommand and this runs only after an accepted parse.
  const std::string& name = live.get_subcommands().front()->get_name();
  if (name == "start") return LiveCommands{std::move(r.live_start)};
  if (name == "stop") return LiveCommands{std::move(r.live_stop)};
  if (name == "list") return LiveCommands{vesk::live::List{}};
  if (name == "commune") return LiveCommands{std::move(r.live_commune)};
  if (name == "pulse-wait") return LiveCommands{r.live_pulse_wait};
  if (name == "list-psyches") return LiveCommands{vesk::live::ListPsyches{}};
  if (name == "context-save") return LiveCommands{std::move(r.live_context_save)};
  if (name == "psyche-download") return LiveCommands{std::move(r.live_psyche_download)};
  if (name == "clear-psyche") return LiveCommands{std::move(r.live_clear_psyche)};
  if (name == "revive") return LiveCommands{std::move(r.live_revive)};
  if (name == "boot-spine") return LiveCommands{std::move(r.live_boot_spine)};
  if (name == "signoff") return LiveCommands{std::move(r.live_signoff)};
  if (name == "amend-signoff") return LiveCommands{std::move(r.live_amend_signoff)};
  if (name == "fork") return LiveCommands{std::move(r.live_fork)};
  // The one name left is "pick-spec". A live subcommand added to declare_live needs its own line
  // above, or it would come out as this record.
  return LiveCommands{std::move(r.live_pick_spec)};
}

/// The typed record of an accepted parse, its values moved out of `r` as vesk hands them over.
vesk::Cli extract(const CLI::App& app, PeerRecords& r) {
  using vesk::Commands;
  namespace cmd = vesk::cmd;
  // Without a filter this lists the subcommands met in the last parse, not those declared. Its
  // order is the order of the command line, and the limit set in declare keeps it at one entry at
  // most.
  const std::vector<CLI::App*> chosen = app.get_subcommands();
  if (chosen.empty()) return vesk::Cli{};
  const std::string& name = chosen.front()->get_name();
  // Moving leaves the field in `r` without its old contents, so a parse can be extracted once.
  // Before `r` serves another parse it has to be reset, as peer_reused does.
  if (name == "setup") return {Commands{std::move(r.setup)}};
  if (name == "poll") return {Commands{std::move(r.poll)}};
  if (name == "send") return {Commands{std::move(r.send)}};
  if (name == "ring") return {Commands{std::move(r.ring)}};
  if (name == "list") return {Commands{r.list}};
  if (name == "whoami") return {Commands{cmd::Whoami{}}};
  if (name == "stop") return {Commands{std::move(r.stop)}};
  if (name == "cleanup-session") return {Commands{std::move(r.cleanup_session)}};
  if (name == "gsd-setup") return {Commands{cmd::GsdSetup{}}};
  if (name == "reboot") return {Commands{std::move(r.reboot)}};
  if (name == "signoff") return {Commands{std::move(r.signoff)}};
  if (name == "stash") return {Commands{std::move(r.stash)}};
  if (name == "reply") return {Commands{std::move(r.reply)}};
  if (name == "session-resume") return {Commands{cmd::SessionResume{}}};
  if (name == "plugin-session-start") return {Commands{cmd::PluginSessionStart{}}};
  // The chosen command is itself a parser with its own list of met subcommands, so the second
  // level is read from it in the same way as the first.
  if (name == "live") return {Commands{cmd::Live{extract_live(*chosen.front(), r)}}};
  if (name == "new-alarm") {
    // The conversion from string happens here, and only when the option was given; otherwise
    // message_file keeps its initial state. It must come before new_alarm is moved into the result
    // on the next line.
    if (r.message_file) r.new_alarm.message_file.emplace(std::move(*r.message_file));
    return {Commands{std::move(r.new_alarm)}};
  }
  if (name == "hook-subagent-start") return {Commands{cmd::HookSubagentStart{}}};
  if (name == "hook-subagent-stop") return {Commands{cmd::HookSubagentStop{}}};
  if (name == "list-working") return {Commands{std::move(r.list_working)}};
  if (name == "_psyche-wrapper") return {Commands{std::move(r.psyche_wrapper)}};
  if (name == "_spine-wrapper") return {Commands{std::move(r.spine_wrapper)}};
  if (name == "_touch-wrapper") return {Commands{std::move(r.touch_wrapper)}};
  if (name == "hook-check") return {Commands{cmd::HookCheck{}}};
  if (name == "hook-idle") return {Commands{cmd::HookIdle{}}};
  if (name == "hook-prompt") return {Commands{cmd::HookPrompt{}}};
  if (name == "doctor") return {Commands{r.doctor}};
  // Reached for "_echo-commune", the last declared name without a line above. As in extract_live,
  // a new command needs its own test before this return.
  return {Commands{std::move(r.echo_commune)}};
}

/// The vectors as C strings, as the peer's entry takes them (the texts are literals).
const std::vector<std::vector<const char*>>& c_vectors() {
  // Built on the first call and then shared. Entry i here belongs to entry i of
  // bench::case_vectors(), which peer_agrees relies on. The pointers are not copies, so each text
  // must end in a zero byte and outlive this table.
  static const std::vector<std::vector<const char*>> all = [] {
    std::vector<std::vector<const char*>> out;
    for (const bench::CaseVector& v : bench::case_vectors()) {
      // The reference is good only until the next emplace_back, which may move the inner vectors,
      // so each one is filled before the loop goes on.
      std::vector<const char*>& words = out.emplace_back();
      for (std::string_view w : v.argv) words.push_back(w.data());
    }
    return out;
  }();
  return all;
}

/// Parses one vector into a typed record; a refusal ("vesk foobar") ends in the peer's
/// exception, as designed, and gives no record.
std::optional<vesk::Cli> peer_parse(CLI::App& app, PeerRecords& records,
                                    const std::vector<const char*>& words) {
  // The library also reports help and version requests as exceptions of this base type, so they
  // give no record either, just like a wrong command line.
  try {
    // The first word is skipped as the program name, so each vector starts with one. The parser
    // clears its own results from an earlier parse here, but it does not touch the bound fields.
    app.parse(static_cast<int>(words.size()), words.data());
  } catch (const CLI::ParseError&) {
    return std::nullopt;
  }
  return extract(app, records);
}

/// True when the peer gives the record vesk gives for every vector (a refusal for a refusal).
bool peer_agrees() {
  // Each vector gets a fresh parser and fresh records, so no result can depend on the vector
  // before it. The first difference ends the check.
  const auto& vectors = bench::case_vectors();
  for (std::size_t i = 0; i < vectors.size(); ++i) {
    PeerRecords records;
    CLI::App app{"Devivor vesk messaging for Claude Code", "vesk"};
    declare(app, records);
    const std::optional<vesk::Cli> peer = peer_parse(app, records, c_vectors()[i]);
    const vesk::ParseResult ours = vesk::parse_command_line(vectors[i].argv);
    const auto* record = std::get_if<vesk::Cli>(&ours);
    // The first test catches one side accepting what the other refuses. Past it, both hold a
    // record or neither does, so `*record` is read only when it exists; two refusals count as
    // agreement.
    if (peer.has_value() != (record != nullptr) || (peer && *peer != *record)) return false;
  }
  return true;
}

// Times everything a one-shot process would pay for: making the records, declaring the grammar,
// parsing, extracting and destroying it all again, once per vector.
void peer_fresh(benchmark::State& state) {
  // The check runs before the loop, so it is not timed. After SkipWithError the loop below makes
  // no iterations, and the benchmark reports the error instead of a time for different work.
  if (!peer_agrees()) state.SkipWithError("the peer's records differ from vesk's");
  const auto& vectors = c_vectors();
  for (auto _ : state) {
    for (const auto& words : vectors) {
      // Declared before the parser, so it is destroyed after it: the parser holds addresses of
      // these fields for its whole life.
      PeerRecords records;
      CLI::App app{"Devivor vesk messaging for Claude Code", "vesk"};
      declare(app, records);
      std::optional<vesk::Cli> record = peer_parse(app, records, words);
      benchmark::DoNotOptimize(record);
    }
  }
  // The rate counts vectors.size() parses per iteration, and inverting it gives seconds per parse.
  // With 43 vectors, 10 iterations in 43 ms are 430 parses, or 10,000 a second, shown as 100
  // microseconds.
  state.counters["per_parse"] = benchmark::Counter(
      static_cast<double>(vectors.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(peer_fresh)->Name("peer/fresh_tree_mean43");

// One parser for every vector; its bound records are reset to their defaults before each
// parse, since the peer leaves a value it was not given as the last parse left it.
void peer_reused(benchmark::State& state) {
  const auto& vectors = c_vectors();
  PeerRecords records;
  CLI::App app{"Devivor vesk messaging for Claude Code", "vesk"};
  declare(app, records);
  for (auto _ : state) {
    for (const auto& words : vectors) {
      // Assigning in place keeps every field at the address the parser was bound to; a new object
      // would leave it writing to the old one. The reset is part of the measured time, as any
      // reuse of the parser would need it.
      records = PeerRecords{};
      std::optional<vesk::Cli> record = peer_parse(app, records, words);
      benchmark::DoNotOptimize(record);
    }
  }
  state.counters["per_parse"] = benchmark::Counter(
      static_cast<double>(vectors.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(peer_reused)->Name("peer/reused_tree_mean43");

// Registered while static objects are initialised, so the name is known before main handles
// --count. One call of the workload parses each vector once, so a count of N means N passes over
// the whole set.
const bool fresh_counted = bench::add_workload("peer_fresh", [] {
  for (const auto& words : c_vectors()) {
    PeerRecords records;
    CLI::App app{"Devivor vesk messaging for Claude Code", "vesk"};
    declare(app, records);
    std::optional<vesk::Cli> record = peer_parse(app, records, words);
    benchmark::DoNotOptimize(record);
  }
});

// The reused parser is declared once, outside the count's difference.
const bool reused_counted = bench::add_workload("peer_reused", [] {
  // Static storage lets the lambda below use the records without capturing them and keeps their
  // addresses fixed between calls. Being declared before the parser, they are also destroyed after
  // it.
  static PeerRecords records;
  static const std::unique_ptr<CLI::App> app = [] {
    // Held by pointer because the parser cannot be copied or moved out of the lambda: its
    // subcommands point back to it, so it has to stay where it was made.
    auto made = std::make_unique<CLI::App>("Devivor vesk messaging for Claude Code", "vesk");
    declare(*made, records);
    return made;
  }();
  for (const auto& words : c_vectors()) {
    records = PeerRecords{};
    std::optional<vesk::Cli> record = peer_parse(*app, records, words);
    benchmark::DoNotOptimize(record);
  }
});

// Declares the grammar and destroys it without parsing. One iteration is one parser, so the plain
// time is already the cost per build and can be set against peer/fresh_tree_mean43 to see how much
// of a parse is declaration.
void peer_build(benchmark::State& state) {
  for (auto _ : state) {
    PeerRecords records;
    CLI::App app{"Devivor vesk messaging for Claude Code", "vesk"};
    declare(app, records);
    benchmark::DoNotOptimize(app);
  }
}
BENCHMARK(peer_build)->Name("peer/build");

}  // namespace
