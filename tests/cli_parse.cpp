// The check cases of the vesk command-line model, each parsing one fixed argument vector. The
// registry at the end records the line of every case's name: keep each name on its line.
#include "cli_parse_support.hpp"
#include "runner/runner.hpp"

using namespace cli_parse::checks;  // parse, eq, live_variant
using namespace vesk;               // Commands, cmd::*, live::*, render
using runner::fail;

// clang-format off
// "setup" without a mode registers a listening perch.
TC(parse_setup) {
  const Commands command = parse({"vesk", "setup", "testid"});
  if (const auto* setup = std::get_if<cmd::Setup>(&command.value)) {
    const auto& [id, mode] = *setup;
    eq(id, "testid");
    eq(mode, "listen");
  } else {
    fail("expected Setup, got " + render(command));
  }
}

// A second positional sets the mode.
TC(parse_setup_with_mode) {
  const Commands command = parse({"vesk", "setup", "testid", "wait"});
  if (const auto* setup = std::get_if<cmd::Setup>(&command.value)) {
    const auto& [id, mode] = *setup;
    eq(id, "testid");
    eq(mode, "wait");
  } else {
    fail("expected Setup, got " + render(command));
  }
}

// "poll" alone: mode "listen", timeout 500, every switch off.
TC(parse_poll_minimal) {
  const Commands command = parse({"vesk", "poll", "myid"});
  if (const auto* poll = std::get_if<cmd::Poll>(&command.value)) {
    const auto& [id, mode, setup, live, psyche, timeout, session_id, pulse_interval, once] = *poll;
    eq(id, "myid");
    eq(mode, "listen");
    CHECK(!setup);
    CHECK(!live);
    CHECK(!psyche);
    eq(timeout, 500);
  } else {
    fail("expected Poll, got " + render(command));
  }
}

// The three switches after an explicit mode.
TC(parse_poll_all_flags) {
  const Commands command = parse({"vesk", "poll", "myid", "listen", "--setup", "--live", "--psyche"});
  if (const auto* poll = std::get_if<cmd::Poll>(&command.value)) {
    const auto& [id, mode, setup, live, psyche, timeout, session_id, pulse_interval, once] = *poll;
    eq(id, "myid");
    eq(mode, "listen");
    CHECK(setup);
    CHECK(live);
    CHECK(psyche);
    eq(timeout, 500);
  } else {
    fail("expected Poll, got " + render(command));
  }
}

// A given session id is kept as written.
TC(parse_poll_session_id) {
  const Commands command = parse({"vesk", "poll", "myid", "--session-id", "abc-123-uuid"});
  if (const auto* poll = std::get_if<cmd::Poll>(&command.value)) {
    const auto& [id, mode, setup, live, psyche, timeout, session_id, pulse_interval, once] = *poll;
    eq(id, "myid");
    eq(session_id, "abc-123-uuid");
  } else {
    fail("expected Poll, got " + render(command));
  }
}

// "doctor" only reports unless told to fix.
TC(parse_doctor) {
  const Commands command = parse({"vesk", "doctor"});
  if (const auto* doctor = std::get_if<cmd::Doctor>(&command.value)) {
    const auto& [fix] = *doctor;
    CHECK(!fix);
  } else {
    fail("expected Doctor, got " + render(command));
  }
}

// "--fix" repairs what it finds.
TC(parse_doctor_fix) {
  const Commands command = parse({"vesk", "doctor", "--fix"});
  if (const auto* doctor = std::get_if<cmd::Doctor>(&command.value)) {
    const auto& [fix] = *doctor;
    CHECK(fix);
  } else {
    fail("expected Doctor, got " + render(command));
  }
}

// Target and sender are positionals; the reply target is absent, not empty.
TC(parse_send) {
  const Commands command = parse({"vesk", "send", "target", "from"});
  if (const auto* send = std::get_if<cmd::Send>(&command.value)) {
    const auto& [target, from, reply_to, deferred] = *send;
    eq(target, "target");
    eq(from, "from");
    eq(reply_to, std::nullopt);
    CHECK(!deferred);
  } else {
    fail("expected Send, got " + render(command));
  }
}

// An omitted sender stays absent.
TC(parse_send_without_from) {
  const Commands command = parse({"vesk", "send", "target"});
  if (const auto* send = std::get_if<cmd::Send>(&command.value)) {
    const auto& [target, from, reply_to, deferred] = *send;
    eq(target, "target");
    eq(from, std::nullopt);
    eq(reply_to, std::nullopt);
    CHECK(!deferred);
  } else {
    fail("expected Send, got " + render(command));
  }
}

// "--reply-to" fills reply_to and leaves the sender positional absent.
TC(parse_send_with_reply_to) {
  const Commands command = parse({"vesk", "send", "target", "--reply-to", "myid"});
  if (const auto* send = std::get_if<cmd::Send>(&command.value)) {
    const auto& [target, from, reply_to, deferred] = *send;
    eq(target, "target");
    eq(from, std::nullopt);
    eq(reply_to, "myid");
    CHECK(!deferred);
  } else {
    fail("expected Send with --reply-to, got " + render(command));
  }
}

// A switch after the positionals still counts.
TC(parse_send_deferred) {
  const Commands command = parse({"vesk", "send", "target", "from", "--deferred"});
  if (const auto* send = std::get_if<cmd::Send>(&command.value)) {
    const auto& [target, from, reply_to, deferred] = *send;
    eq(target, "target");
    eq(from, "from");
    eq(reply_to, std::nullopt);
    CHECK(deferred);
  } else {
    fail("expected Send with --deferred, got " + render(command));
  }
}

// "deliver" is an alias of "send" and yields the same record.
TC(parse_deliver_alias) {
  const Commands command = parse({"vesk", "deliver", "target", "from"});
  if (const auto* send = std::get_if<cmd::Send>(&command.value)) {
    const auto& [target, from, reply_to, deferred] = *send;
    eq(target, "target");
    eq(from, "from");
    eq(reply_to, std::nullopt);
    CHECK(!deferred);
  } else {
    fail("expected Send (via deliver alias), got " + render(command));
  }
}

// "ring" sends and waits for the reply; it takes the same positionals as
// "send" but has no switches.
TC(parse_ring) {
  const Commands command = parse({"vesk", "ring", "target", "from"});
  if (const auto* ring = std::get_if<cmd::Ring>(&command.value)) {
    const auto& [target, from] = *ring;
    eq(target, "target");
    eq(from, "from");
  } else {
    fail("expected Ring, got " + render(command));
  }
}

// An omitted sender stays absent.
TC(parse_ring_without_from) {
  const Commands command = parse({"vesk", "ring", "target"});
  if (const auto* ring = std::get_if<cmd::Ring>(&command.value)) {
    const auto& [target, from] = *ring;
    eq(target, "target");
    eq(from, std::nullopt);
  } else {
    fail("expected Ring, got " + render(command));
  }
}

// "ask" is an alias of "ring".
TC(parse_ask_alias) {
  const Commands command = parse({"vesk", "ask", "target", "from"});
  if (const auto* ring = std::get_if<cmd::Ring>(&command.value)) {
    const auto& [target, from] = *ring;
    eq(target, "target");
    eq(from, "from");
  } else {
    fail("expected Ring (via ask alias), got " + render(command));
  }
}

// "reply" is deprecated but still parses: the first positional is the
// sender, the second the replying perch.
TC(parse_reply_deprecated) {
  const Commands command = parse({"vesk", "reply", "sender", "myid"});
  if (const auto* reply = std::get_if<cmd::Reply>(&command.value)) {
    const auto& [sender, my_id] = *reply;
    eq(sender, "sender");
    eq(my_id, "myid");
  } else {
    fail("expected Reply (deprecated), got " + render(command));
  }
}

// "list" shows every perch unless "--online" is given; the variant and its
// switch are checked in one condition.
TC(parse_list) {
  const Commands command = parse({"vesk", "list"});
  CHECK(command == Commands{cmd::List{.online = false}});
}

// "stop" with an identifier stops that perch only.
TC(parse_stop_id) {
  const Commands command = parse({"vesk", "stop", "myid"});
  if (const auto* stop = std::get_if<cmd::Stop>(&command.value)) {
    const auto& [id, all] = *stop;
    eq(id, "myid");
    CHECK(!all);
  } else {
    fail("expected Stop, got " + render(command));
  }
}

// "--all" needs no identifier.
TC(parse_stop_all) {
  const Commands command = parse({"vesk", "stop", "--all"});
  if (const auto* stop = std::get_if<cmd::Stop>(&command.value)) {
    const auto& [id, all] = *stop;
    eq(id, std::nullopt);
    CHECK(all);
  } else {
    fail("expected Stop, got " + render(command));
  }
}

// Without a session id the field stays absent.
TC(parse_cleanup_session) {
  const Commands command = parse({"vesk", "cleanup-session"});
  if (const auto* cleanup = std::get_if<cmd::CleanupSession>(&command.value)) {
    const auto& [session_id] = *cleanup;
    eq(session_id, std::nullopt);
  } else {
    fail("expected CleanupSession, got " + render(command));
  }
}

// The session id is an optional positional.
TC(parse_cleanup_session_with_id) {
  const Commands command = parse({"vesk", "cleanup-session", "sess123"});
  if (const auto* cleanup = std::get_if<cmd::CleanupSession>(&command.value)) {
    const auto& [session_id] = *cleanup;
    eq(session_id, "sess123");
  } else {
    fail("expected CleanupSession, got " + render(command));
  }
}

// A unit variant: the variant alone is checked.
TC(parse_gsd_setup) {
  const Commands command = parse({"vesk", "gsd-setup"});
  CHECK(std::holds_alternative<cmd::GsdSetup>(command.value));
}

// "reboot" takes an optional agent identifier.
TC(parse_reboot) {
  const Commands command = parse({"vesk", "reboot", "myid"});
  if (const auto* reboot = std::get_if<cmd::Reboot>(&command.value)) {
    const auto& [id] = *reboot;
    eq(id, "myid");
  } else {
    fail("expected Reboot, got " + render(command));
  }
}

// Without an identifier the field stays absent.
TC(parse_reboot_without_id) {
  const Commands command = parse({"vesk", "reboot"});
  if (const auto* reboot = std::get_if<cmd::Reboot>(&command.value)) {
    const auto& [id] = *reboot;
    eq(id, std::nullopt);
  } else {
    fail("expected Reboot, got " + render(command));
  }
}

// "stash" is deprecated but still parses.
TC(parse_stash) {
  const Commands command = parse({"vesk", "stash", "myid"});
  if (const auto* stash = std::get_if<cmd::Stash>(&command.value)) {
    const auto& [id, has_psyche] = *stash;
    eq(id, "myid");
    eq(has_psyche, std::nullopt);
  } else {
    fail("expected Stash, got " + render(command));
  }
}

// The second word is a positional held as text, not a switch.
TC(parse_stash_with_psyche) {
  const Commands command = parse({"vesk", "stash", "myid", "has_psyche"});
  if (const auto* stash = std::get_if<cmd::Stash>(&command.value)) {
    const auto& [id, has_psyche] = *stash;
    eq(id, "myid");
    eq(has_psyche, "has_psyche");
  } else {
    fail("expected Stash, got " + render(command));
  }
}

// A unit variant: the variant alone is checked.
TC(parse_session_resume) {
  const Commands command = parse({"vesk", "session-resume"});
  CHECK(std::holds_alternative<cmd::SessionResume>(command.value));
}

// The live group: every case expects Live holding one live subcommand; a
// mismatch on either level shows the whole rendered command.
// "start" without "--period" leaves the period absent, not defaulted.
TC(parse_live_start) {
  const Commands command = parse({"vesk", "live", "start", "waffle"});
  if (const auto* start = live_variant<live::Start>(command)) {
    const auto& [id, period] = *start;
    eq(id, "waffle");
    eq(period, std::nullopt);
  } else {
    fail("expected Live Start, got " + render(command));
  }
}

// "--period" arrives as a number.
TC(parse_live_start_period) {
  const Commands command = parse({"vesk", "live", "start", "waffle", "--period", "600"});
  if (const auto* start = live_variant<live::Start>(command)) {
    const auto& [id, period] = *start;
    eq(id, "waffle");
    eq(period, 600);
  } else {
    fail("expected Live Start, got " + render(command));
  }
}

// An identifier without "--all" stops that agent only.
TC(parse_live_stop) {
  const Commands command = parse({"vesk", "live", "stop", "myid"});
  if (const auto* stop = live_variant<live::Stop>(command)) {
    const auto& [id, all] = *stop;
    eq(id, "myid");
    CHECK(!all);
  } else {
    fail("expected Live Stop, got " + render(command));
  }
}

// "--all" needs no identifier.
TC(parse_live_stop_all) {
  const Commands command = parse({"vesk", "live", "stop", "--all"});
  if (const auto* stop = live_variant<live::Stop>(command)) {
    const auto& [id, all] = *stop;
    eq(id, std::nullopt);
    CHECK(all);
  } else {
    fail("expected Live Stop, got " + render(command));
  }
}

// A unit variant: the variant alone is checked.
TC(parse_live_list) {
  const Commands command = parse({"vesk", "live", "list"});
  if (live_variant<live::List>(command) == nullptr) {
    fail("expected Live List, got " + render(command));
  }
}

// "commune", "psyche-download" and "clear-psyche" take an optional agent
// identifier.
TC(parse_live_commune) {
  const Commands command = parse({"vesk", "live", "commune", "selfid"});
  if (const auto* commune = live_variant<live::Commune>(command)) {
    const auto& [self_id] = *commune;
    eq(self_id, "selfid");
  } else {
    fail("expected Live Commune, got " + render(command));
  }
}

// Without an identifier the field stays absent.
TC(parse_live_commune_no_id) {
  const Commands command = parse({"vesk", "live", "commune"});
  if (const auto* commune = live_variant<live::Commune>(command)) {
    const auto& [self_id] = *commune;
    eq(self_id, std::nullopt);
  } else {
    fail("expected Live Commune, got " + render(command));
  }
}

// The words after the identifier form a list, in order, not one joined text.
TC(parse_live_amend_signoff) {
  const Commands command = parse({"vesk", "live", "amend-signoff", "brackle", "extra", "work", "done"});
  if (const auto* amend = live_variant<live::AmendSignoff>(command)) {
    const auto& [self_id, message] = *amend;
    eq(self_id, "brackle");
    eq(message, {"extra", "work", "done"});
  } else {
    fail("expected Live AmendSignoff, got " + render(command));
  }
}

// A number positional arrives as an unsigned integer.
TC(parse_live_pulse_wait) {
  const Commands command = parse({"vesk", "live", "pulse-wait", "120"});
  if (const auto* pulse_wait = live_variant<live::PulseWait>(command)) {
    const auto& [seconds] = *pulse_wait;
    eq(seconds, 120);
  } else {
    fail("expected Live PulseWait, got " + render(command));
  }
}

// A unit variant: the variant alone is checked.
TC(parse_live_list_psyches) {
  const Commands command = parse({"vesk", "live", "list-psyches"});
  if (live_variant<live::ListPsyches>(command) == nullptr) {
    fail("expected Live ListPsyches, got " + render(command));
  }
}

// As with "amend-signoff", the words after the identifier form the list
// `summary`.
TC(parse_live_context_save) {
  const Commands command = parse({"vesk", "live", "context-save", "selfid", "summary", "text"});
  if (const auto* context_save = live_variant<live::ContextSave>(command)) {
    const auto& [self_id, summary] = *context_save;
    eq(self_id, "selfid");
    eq(summary, {"summary", "text"});
  } else {
    fail("expected Live ContextSave, got " + render(command));
  }
}

// An optional identifier, given.
TC(parse_live_psyche_download) {
  const Commands command = parse({"vesk", "live", "psyche-download", "selfid"});
  if (const auto* download = live_variant<live::PsycheDownload>(command)) {
    const auto& [self_id] = *download;
    eq(self_id, "selfid");
  } else {
    fail("expected Live PsycheDownload, got " + render(command));
  }
}

// An optional identifier, given.
TC(parse_live_clear_psyche) {
  const Commands command = parse({"vesk", "live", "clear-psyche", "selfid"});
  if (const auto* clear = live_variant<live::ClearPsyche>(command)) {
    const auto& [self_id] = *clear;
    eq(self_id, "selfid");
  } else {
    fail("expected Live ClearPsyche, got " + render(command));
  }
}

// "revive" reads like "start": the period is absent unless given.
TC(parse_live_revive) {
  const Commands command = parse({"vesk", "live", "revive", "myid"});
  if (const auto* revive = live_variant<live::Revive>(command)) {
    const auto& [id, period] = *revive;
    eq(id, "myid");
    eq(period, std::nullopt);
  } else {
    fail("expected Live Revive, got " + render(command));
  }
}

// "--period" arrives as a number.
TC(parse_live_revive_period) {
  const Commands command = parse({"vesk", "live", "revive", "myid", "--period", "300"});
  if (const auto* revive = live_variant<live::Revive>(command)) {
    const auto& [id, period] = *revive;
    eq(id, "myid");
    eq(period, 300);
  } else {
    fail("expected Live Revive, got " + render(command));
  }
}

// The one refusal case: any parse error passes, whatever its kind or message;
// only a record fails. (The error itself is not examined: which kind an unknown
// word yields belongs to the grammar's own tests.)
TC(reject_unknown_subcommand) {
  const std::string_view argv[] = {"vesk", "foobar"};
  if (std::holds_alternative<Cli>(parse_command_line(argv))) {
    fail("unknown subcommand 'foobar' should fail to parse");
  }
}
// clang-format on

namespace {

/// The case entry: runs the body; a body that returns has passed.
template <void (*Body)()>
runner::EntryResult run_case() {
  Body();
  return std::nullopt;
}

/// A descriptor of this file's cases: the name stands at `line`, column 4.
constexpr runner::CaseDescriptor describe(std::string_view name, std::uint32_t line,
                                          runner::CaseEntry entry) {
  return runner::CaseDescriptor{
      .name = name,
      .ignored = false,
      .ignore_message = std::nullopt,
      .source_path = "tests\\cli_parse.cpp",
      .start_line = line,
      .start_column = 4,
      .end_line = line,
      .end_column = static_cast<std::uint32_t>(4 + name.size()),
      .expected_failure = runner::ExpectedFailure::no,
      .expected_message = {},
      .compile_fail = false,
      .no_run = false,
      .kind = runner::CaseKind::integration,
      .entry = entry,
  };
}

#define CASE(name, line) constexpr runner::CaseDescriptor name##_case = describe(#name, line, &run_case<name>)

// clang-format off
CASE(parse_ask_alias, 197);
CASE(parse_cleanup_session, 253);
CASE(parse_cleanup_session_with_id, 264);
CASE(parse_deliver_alias, 158);
CASE(parse_doctor, 80);
CASE(parse_doctor_fix, 91);
CASE(parse_gsd_setup, 275);
CASE(parse_list, 223);
CASE(parse_live_amend_signoff, 414);
CASE(parse_live_clear_psyche, 469);
CASE(parse_live_commune, 392);
CASE(parse_live_commune_no_id, 403);
CASE(parse_live_context_save, 446);
CASE(parse_live_list, 383);
CASE(parse_live_list_psyches, 437);
CASE(parse_live_psyche_download, 458);
CASE(parse_live_pulse_wait, 426);
CASE(parse_live_revive, 480);
CASE(parse_live_revive_period, 492);
CASE(parse_live_start, 335);
CASE(parse_live_start_period, 347);
CASE(parse_live_stop, 359);
CASE(parse_live_stop_all, 371);
CASE(parse_poll_all_flags, 52);
CASE(parse_poll_minimal, 36);
CASE(parse_poll_session_id, 68);
CASE(parse_reboot, 281);
CASE(parse_reboot_without_id, 292);
CASE(parse_reply_deprecated, 210);
CASE(parse_ring, 173);
CASE(parse_ring_without_from, 185);
CASE(parse_send, 102);
CASE(parse_send_deferred, 144);
CASE(parse_send_with_reply_to, 130);
CASE(parse_send_without_from, 116);
CASE(parse_session_resume, 327);
CASE(parse_setup, 12);
CASE(parse_setup_with_mode, 24);
CASE(parse_stash, 303);
CASE(parse_stash_with_psyche, 315);
CASE(parse_stop_all, 241);
CASE(parse_stop_id, 229);
CASE(reject_unknown_subcommand, 506);

// Ascending byte order of the names: the order in which the runner lists and starts them.
constexpr const runner::CaseDescriptor* cases[] = {
    &parse_ask_alias_case,           &parse_cleanup_session_case,    &parse_cleanup_session_with_id_case,
    &parse_deliver_alias_case,       &parse_doctor_case,             &parse_doctor_fix_case,
    &parse_gsd_setup_case,           &parse_list_case,               &parse_live_amend_signoff_case,
    &parse_live_clear_psyche_case,   &parse_live_commune_case,       &parse_live_commune_no_id_case,
    &parse_live_context_save_case,   &parse_live_list_case,          &parse_live_list_psyches_case,
    &parse_live_psyche_download_case, &parse_live_pulse_wait_case,   &parse_live_revive_case,
    &parse_live_revive_period_case,  &parse_live_start_case,         &parse_live_start_period_case,
    &parse_live_stop_case,           &parse_live_stop_all_case,      &parse_poll_all_flags_case,
    &parse_poll_minimal_case,        &parse_poll_session_id_case,    &parse_reboot_case,
    &parse_reboot_without_id_case,   &parse_reply_deprecated_case,   &parse_ring_case,
    &parse_ring_without_from_case,   &parse_send_case,               &parse_send_deferred_case,
    &parse_send_with_reply_to_case,  &parse_send_without_from_case,  &parse_session_resume_case,
    &parse_setup_case,               &parse_setup_with_mode_case,    &parse_stash_case,
    &parse_stash_with_psyche_case,   &parse_stop_all_case,           &parse_stop_id_case,
    &reject_unknown_subcommand_case,
};
// clang-format on

}  // namespace

runner::Registry cli_parse::registry() { return cases; }

// The layout test compiles this file again without the entry points.
#ifndef CLI_PARSE_NO_MAIN
static void suite_main() { runner::run_tests(cli_parse::registry()); }

int main(int argc, char** argv) { return runner::start(argc, argv, suite_main); }
#endif
