// The peer: the whole vesk grammar declared with a widely used header-only parser (from its
// Debian package), parsed with a fresh parser per vector and with one parser reused.
// Built only when the package is installed; see bench/CMakeLists.txt.

#include <benchmark/benchmark.h>

#include <CLI/CLI.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "case_vectors.hpp"

namespace {

/// Every field a vesk command line can fill; the peer binds its options to these.
struct PeerValues {
  std::string id, mode = "listen", target, from, reply_to, session_id, has_psyche, sender, my_id;
  std::string self_id, time_spec, message_file, session_name, spine_id, touch_id, session_uuid;
  std::string psyche_id, src, new_id, resolve, message_text;
  std::uint64_t timeout = 500, pulse_interval = 0, period = 0, seconds = 0;
  std::uint32_t gen = 0;
  bool setup = false, live = false, psyche = false, once = false, deferred = false;
  bool online = false, all = false, fix = false;
  std::vector<std::string> message, summary;
};

CLI::App* sub(CLI::App& parent, const char* name, const char* about, bool hidden = false) {
  CLI::App* c = parent.add_subcommand(name, about);
  if (hidden) c->group("");
  return c;
}

void declare_live(CLI::App& root, PeerValues& v) {
  CLI::App* live = sub(root, "live", "Live agent subcommands");
  live->require_subcommand(1);
  CLI::App* c = sub(*live, "start", "Start a live agent");
  c->add_option("id", v.id)->required();
  c->add_option("--period", v.period);
  c = sub(*live, "stop", "Stop a live agent or all live agents");
  c->add_option("id", v.id);
  c->add_flag("--all", v.all);
  sub(*live, "list", "List live agents");
  c = sub(*live, "commune", "Send a communal update (reads message body from stdin)");
  c->add_option("self_id", v.self_id);
  c = sub(*live, "pulse-wait", "Wait for a pulse");
  c->add_option("seconds", v.seconds)->required();
  sub(*live, "list-psyches", "List psyche processes");
  c = sub(*live, "context-save", "Save context for a live agent");
  c->add_option("self_id", v.self_id)->required();
  c->add_option("summary", v.summary);
  c = sub(*live, "psyche-download", "Download psyche state");
  c->add_option("self_id", v.self_id);
  c = sub(*live, "clear-psyche", "Clear psyche state");
  c->add_option("self_id", v.self_id);
  c = sub(*live, "revive", "Revive a live agent");
  c->add_option("id", v.id)->required();
  c->add_option("--period", v.period);
  c = sub(*live, "boot-spine", "Start the Spine supervisor");
  c->add_option("id", v.id)->required();
  c = sub(*live, "signoff", "Graceful signoff with INIT_SIGNOFF");
  c->add_option("id", v.id)->required();
  c->add_option("has_psyche", v.has_psyche);
  c->add_option("-m,--message", v.message_text,
                "Optional final commune message bundled with signoff");
  c = sub(*live, "amend-signoff", "Amend Psyche context after signoff with additional notes");
  c->add_option("self_id", v.self_id)->required();
  c->add_option("message", v.message);
  c = sub(*live, "fork",
          "Fork an existing live agent's psyche state to a new ID and start it. Copies {src}.md "
          "and {src}-memformat.xml from psyche_dir, then runs `live start <new_id>`. Both ids "
          "are validated against id_validate regex");
  c->add_option("src", v.src,
                "Source agent ID \u2014 must have an existing context file in psyches/tracked/")
      ->required();
  c->add_option("new_id", v.new_id, "New agent ID \u2014 must not already have an veskery perch")
      ->required();
  c->add_option("--period", v.period);
  c = sub(*live, "pick-spec",
          "Build an AskUserQuestion-ready JSON spec for /zun:live no-arg picker. Without "
          "--resolve, emits an `auto`/`pick`/`prompt-new` spec based on project-local repo "
          "history. With --resolve <name>, emits a `resolve` spec describing cross-repo "
          "collision state for that name");
  c->add_option("--resolve", v.resolve,
                "Resolve a user-typed agent name against project + veskery state. When set, "
                "output kind is \"resolve\" instead of auto/pick/prompt-new");
}

/// Declares the whole vesk grammar on `app`, binding every value to `v`.
void declare(CLI::App& app, PeerValues& v) {
  app.set_version_flag("-V,--version", "1.9.11");
  app.require_subcommand(0, 1);
  CLI::App* c = sub(app, "setup", "Register a perch (listener inbox)");
  c->add_option("id", v.id)->required();
  c->add_option("mode", v.mode)->capture_default_str();
  c = sub(app, "poll", "Poll for incoming messages");
  c->add_option("id", v.id)->required();
  c->add_option("mode", v.mode)->capture_default_str();
  c->add_flag("--setup", v.setup);
  c->add_flag("--live", v.live);
  c->add_flag("--psyche", v.psyche);
  c->add_option("--timeout", v.timeout, "TCP accept timeout in milliseconds (default: 500)")
      ->capture_default_str();
  c->add_option("--session-id", v.session_id,
                "Use this session ID instead of generating one (accepts Claude Code UUID)");
  c->add_option("--pulse-interval", v.pulse_interval,
                "Pulse interval in seconds. Emit PULSE_TRIGGER and exit after this many seconds "
                "with no message");
  c->add_flag("--once", v.once,
              "Exit after delivering one event (legacy one-shot mode for Bash fallback callers). "
              "Default behavior is stream mode (long-running, one <EVENT> line per delivery)");
  c = sub(app, "send", "Send a message to a target perch (fire-and-forget)");
  c->alias("deliver");
  c->add_option("target", v.target)->required();
  c->add_option("from", v.from);
  c->add_option("--reply-to", v.reply_to, "Reply to a sender (formerly standalone reply command)");
  c->add_flag("--deferred", v.deferred,
              "Deferred delivery: spool only, no TCP wake. Hooks deliver on natural cadence");
  c = sub(app, "ring", "Send a message and wait for reply (alias: ask)");
  c->alias("ask");
  c->add_option("target", v.target)->required();
  c->add_option("from", v.from);
  c = sub(app, "list", "List active perches");
  c->add_flag("--online", v.online, "Show only online perches");
  sub(app, "whoami", "Identify which active perch belongs to this session");
  c = sub(app, "stop", "Stop a perch or all perches");
  c->add_option("id", v.id);
  c->add_flag("--all", v.all);
  c = sub(app, "cleanup-session", "Clean up a session");
  c->add_option("session_id", v.session_id);
  sub(app, "gsd-setup", "Set up GSD workflow");
  c = sub(app, "reboot", "Reboot an agent");
  c->add_option("id", v.id);
  c = sub(app, "signoff", "Deprecated: use `live signoff` instead", true);
  c->add_option("id", v.id)->required();
  c->add_option("has_psyche", v.has_psyche);
  c = sub(app, "stash", "Deprecated: use signoff instead", true);
  c->add_option("id", v.id)->required();
  c->add_option("has_psyche", v.has_psyche);
  c = sub(app, "reply", "Deprecated: use `send --reply-to` instead", true);
  c->add_option("sender", v.sender)->required();
  c->add_option("my_id", v.my_id);
  sub(app, "session-resume", "Resume a session");
  sub(app, "plugin-session-start",
      "Plugin SessionStart hook handler (env var injection + session-resume)");
  declare_live(app, v);
  c = sub(app, "new-alarm",
          "Schedule a one-shot timed reminder (formerly the live-scoped timed-pulse subcommand; "
          "relocated under $VESK because the Self listener owns firing. See Phase 18.7)");
  c->add_option("self_id", v.self_id)->required();
  c->add_option("time_spec", v.time_spec)->required();
  c->add_option("--message-file", v.message_file,
                "Optional path to a file whose contents are used as the alarm body. Takes "
                "precedence over stdin when set. Positional message args still win over both "
                "(MSYS-safe transports, D-14)");
  c->add_option("message", v.message);
  sub(app, "hook-subagent-start", "Hidden: SubagentStart hook handler (reads stdin JSON)", true);
  sub(app, "hook-subagent-stop", "Hidden: SubagentStop hook handler (reads stdin JSON)", true);
  c = sub(app, "list-working", "List active working perches");
  c->add_option("self_id", v.self_id);
  c = sub(app, "_psyche-wrapper", "Hidden: Psyche wrapper loop (spawned by live start)", true);
  c->add_option("self_id", v.self_id)->required();
  c->add_option("period", v.period)->required();
  c->add_option("gen", v.gen)->required();
  c->add_option("session_name", v.session_name)->required();
  c = sub(app, "_spine-wrapper", "Hidden: Spine wrapper loop (spawned by boot-spine)", true);
  c->add_option("spine_id", v.spine_id)->required();
  c->add_option("touch_id", v.touch_id)->required();
  c = sub(app, "_touch-wrapper", "Hidden: Touch health-check loop (spawned by Spine wrapper)",
          true);
  c->add_option("spine_id", v.spine_id)->required();
  c->add_option("touch_id", v.touch_id)->required();
  sub(app, "hook-check", "Hidden: PreToolUse hook handler (reads stdin JSON)", true);
  sub(app, "hook-idle", "Hidden: Notification|idle_prompt hook handler (reads stdin JSON)", true);
  sub(app, "hook-prompt", "Hidden: UserPromptSubmit hook handler (reads stdin JSON)", true);
  c = sub(app, "doctor", "Run diagnostic checks on vesk/zun health");
  c->add_flag("--fix", v.fix, "Auto-fix issues (clean stale perches, registry entries)");
  c = sub(app, "_echo-commune", "Hidden: Echo commune handler (spawned by Stop hook)", true);
  c->add_option("session_uuid", v.session_uuid)->required();
  c->add_option("self_id", v.self_id)->required();
  c->add_option("psyche_id", v.psyche_id)->required();
}

/// The vectors as C strings, as the peer's entry takes them (the texts are literals).
const std::vector<std::vector<const char*>>& c_vectors() {
  static const std::vector<std::vector<const char*>> all = [] {
    std::vector<std::vector<const char*>> out;
    for (const bench::CaseVector& v : bench::case_vectors()) {
      std::vector<const char*>& words = out.emplace_back();
      for (std::string_view w : v.argv) words.push_back(w.data());
    }
    return out;
  }();
  return all;
}

/// Parses one vector; a refusal ("vesk foobar") ends in the peer's exception, as designed.
bool peer_parse(CLI::App& app, const std::vector<const char*>& words) {
  try {
    app.parse(static_cast<int>(words.size()), words.data());
    return true;
  } catch (const CLI::ParseError&) {
    return false;
  }
}

void peer_fresh(benchmark::State& state) {
  const auto& vectors = c_vectors();
  for (auto _ : state) {
    for (const auto& words : vectors) {
      PeerValues values;
      CLI::App app{"Devivor vesk messaging for Claude Code", "vesk"};
      declare(app, values);
      benchmark::DoNotOptimize(peer_parse(app, words));
      benchmark::DoNotOptimize(values);
    }
  }
  state.counters["per_parse"] = benchmark::Counter(
      static_cast<double>(vectors.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(peer_fresh)->Name("peer/fresh_tree_mean43");

void peer_reused(benchmark::State& state) {
  const auto& vectors = c_vectors();
  PeerValues values;
  CLI::App app{"Devivor vesk messaging for Claude Code", "vesk"};
  declare(app, values);
  for (auto _ : state) {
    for (const auto& words : vectors) {
      benchmark::DoNotOptimize(peer_parse(app, words));
      benchmark::DoNotOptimize(values);
    }
  }
  state.counters["per_parse"] = benchmark::Counter(
      static_cast<double>(vectors.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(peer_reused)->Name("peer/reused_tree_mean43");

void peer_build(benchmark::State& state) {
  for (auto _ : state) {
    PeerValues values;
    CLI::App app{"Devivor vesk messaging for Claude Code", "vesk"};
    declare(app, values);
    benchmark::DoNotOptimize(app);
  }
}
BENCHMARK(peer_build)->Name("peer/build");

}  // namespace
