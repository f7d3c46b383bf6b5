#!/usr/bin/env bash
# manual_page_test.sh DIR BINDIR: checks the pages DIR/vesk.1, DIR/cli_parse.1 and
# DIR/vesk-parse.1. Each must pass the manual-page linters without a single message and
# render with man -l; vesk.1 describes exactly the visible commands, each with its synopsis
# (hidden commands appear nowhere); cli_parse.1 lists exactly the options that BINDIR's
# cli_parse --help lists, and vesk-parse.1 shows vesk's help as BINDIR's vesk-parse --help
# does. Exit 77 (skipped) when no linter is installed.
set -euo pipefail
dir=$(cd "$1" && pwd)
bin=$(cd "$2" && pwd)
page=$dir/vesk.1
failed=0
fail() { echo "FAIL: $*"; failed=1; }

linted=0
for each in vesk.1 cli_parse.1 vesk-parse.1; do
  if command -v mandoc >/dev/null; then
    messages=$(mandoc -T lint -W all "$dir/$each" 2>&1) || true
    [[ -z $messages ]] || fail "mandoc -T lint $each: $messages"
    linted=1
  fi
  if command -v groff >/dev/null; then
    messages=$(groff -man -ww -z "$dir/$each" 2>&1) || fail "groff exit status on $each"
    [[ -z $messages ]] || fail "groff -ww $each: $messages"
    linted=1
  fi
done
if ((!linted)); then
  echo "SKIPPED: neither mandoc nor groff is installed"
  exit 77
fi

# Every visible command has its section; no other section exists.
top='setup poll send ring list whoami stop cleanup-session gsd-setup reboot session-resume
     plugin-session-start live new-alarm list-working doctor'
live='start stop list commune pulse-wait list-psyches context-save psyche-download
      clear-psyche revive boot-spine signoff amend-signoff fork pick-spec'
expected=$( (for c in $top; do echo "vesk $c"; done; for c in $live; do echo "vesk live $c"; done) | sort)
sections=$(sed -n 's/^\.SS "\(.*\)"$/\1/p' "$page" | sed 's/\\-/-/g' | sort)
[[ $sections == "$expected" ]] || fail "sections differ: $(diff <(echo "$expected") <(echo "$sections") | tr '\n' ' ')"

# The root's command list names the visible commands (and help) only.
listed=$(sed -n '/^\.SH COMMANDS$/,/^\.SH OPTIONS$/p' "$page" | sed -n 's/^\\fB\(.*\)\\fR$/\1/p' |
         sed 's/\\-/-/g' | sort)
[[ $listed == "$( (echo help; for c in $top; do echo "$c"; done) | sort)" ]] ||
  fail "root command list: $(tr '\n' ' ' <<<"$listed")"

# Hidden commands and aliases are nowhere as a command name.
for name in stash reply hook-subagent-start hook-subagent-stop _psyche-wrapper _spine-wrapper \
            _touch-wrapper hook-check hook-idle hook-prompt _echo-commune deliver; do
  escaped=${name//-/\\\\-}
  if grep -q -e "vesk $escaped" -e "^\\\\fB$escaped\\\\fR" "$page"; then fail "hidden $name listed"; fi
done
grep -q '^\.SS "vesk signoff"' "$page" && fail "hidden top-level signoff has a section"

# Every page has the sections a reader looks for.
for each in vesk.1 cli_parse.1 vesk-parse.1; do
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS 'EXIT STATUS' EXAMPLES 'SEE ALSO'; do
    grep -qx "\.SH $section" "$dir/$each" || fail "$each has no $section"
  done
done

# vesk.1's own parts: what vesk does, the companion pages, and no entry that only restates
# the synopsis (an entry without help text is its tag alone), each default told once.
sed -n '/^\.SH DESCRIPTION$/,/^\.SH /p' "$page" | grep -q 'registers a perch' || fail "no DESCRIPTION"
[[ $(sed -n '/^\.SH SEE ALSO$/,$p' "$page" | tr -d '\n') == *'cli_parse\fR(1),\fBvesk\-parse\fR(1)' ]] ||
  fail "SEE ALSO does not name cli_parse(1) and vesk-parse(1)"
fillers=$(grep -cxE 'Required\.|Optional\.|Optional; one or more values\.|A switch\.|Takes a value\.|(Required|Optional): one .*|Takes one .*|Off unless given\.|See below\.' "$page") || true
((fillers == 0)) || fail "$fillers entries only restate the synopsis"
grep -qzF $'.TP\n<\\fIID\\fR>\n.TP\n[\\fIMODE\\fR]\nDefault: \\fBlisten\\fR.\n' "$page" ||
  fail "vesk setup's arguments are not a bare tag and a default"
[[ $(grep -c 'default: 500' "$page") == 1 && $(grep -c '500' "$page") == 1 ]] ||
  fail "the --timeout default is not told exactly once"

# Rendered: synopsis, a command with its path option, and escaped non-ASCII text.
if command -v man >/dev/null; then
  text=$(MANWIDTH=100 MAN_KEEP_FORMATTING=0 man -l "$page" 2>&1 | col -bx) || fail "man -l exit status"
  for want in 'vesk [COMMAND]' 'vesk new-alarm [OPTIONS] <SELF_ID> <TIME_SPEC> [MESSAGE]...' \
              '--message-file MESSAGE_FILE' 'vesk live signoff [OPTIONS] <ID> [HAS_PSYCHE]' \
              '-m, --message MESSAGE' '-V, --version' 'Source agent ID — must have'; do
    grep -qF -- "$want" <<<"$text" || fail "rendered page lacks: $want"
  done
fi
# cli_parse.1: the options of the program's own help, with their value names, and the parts
# a user looks for.
if command -v man >/dev/null; then
  render() { MANWIDTH=200 MAN_KEEP_FORMATTING=0 man -l "$1" 2>/dev/null | col -bx; }
  # Spaces squeezed: a justified line may widen any of them.
  text=$(render "$dir/cli_parse.1" | tr -s ' ')
  helped=$("$bin/cli_parse" --help | sed -n 's/^    \(-[^ ].*\)$/\1/p; s/^        \(--.*\)$/\1/p' | sort)
  paged=$(sed -n '/^\.SH OPTIONS$/,/^\.SH /{/^\.TP$/{n;p}}' "$dir/cli_parse.1" |
          sed 's/\\f[BIR]//g; s/\\-/-/g' | sort)
  [[ -n $helped && $helped == "$paged" ]] ||
    fail "cli_parse.1 options differ from --help: $(diff <(echo "$helped") <(echo "$paged") | tr '\n' ' ')"
  for want in 'REPORT FORMATS' ENVIRONMENT 'EXIT STATUS' EXAMPLES 'SEE ALSO' TEST_THREADS \
              TEST_TIMEOUT_MS 'json JSON lines: one JSON object per line' \
              'junit One JUnit XML document' 'Experimental options' 'vesk(1), vesk-parse(1)'; do
    grep -qF -- "$want" <<<"$text" || fail "cli_parse.1 lacks: $want"
  done
  # vesk-parse.1: vesk's help as vesk-parse --help prints it, and the model's own answers.
  text=$(render "$dir/vesk-parse.1")
  while IFS= read -r line; do
    [[ -z ${line// } ]] && continue
    grep -qF -- "$line" <<<"$text" || fail "vesk-parse.1 lacks the help line: $line"
  done < <("$bin/vesk-parse" --help 2>/dev/null)
  answer=$("$bin/vesk-parse" send t --deferred)
  grep -qF -- "$answer" <<<"$text" || fail "vesk-parse.1 lacks the example's answer: $answer"
  for want in 'EXIT STATUS' 'missing-required-argument' 'vesk(1), cli_parse(1)'; do
    grep -qF -- "$want" <<<"$text" || fail "vesk-parse.1 lacks: $want"
  done
fi
((failed)) || echo "ok: vesk.1, cli_parse.1 and vesk-parse.1 lint clean and render; vesk.1 lists the 31 visible commands"
exit $failed
