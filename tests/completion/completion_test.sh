#!/usr/bin/env bash
# completion_test.sh SHELL DIR: loads DIR's completion script for SHELL (bash, zsh or fish)
# into that shell and checks, for each partial line of the table below, that the candidates
# the shell offers are exactly the expected ones. Exit 77 (skipped) when SHELL is missing.
set -euo pipefail
shell=$1
dir=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v "$shell" >/dev/null; then
  echo "SKIPPED: $shell is not installed"
  exit 77
fi

top='setup poll send ring list whoami stop cleanup-session gsd-setup reboot session-resume
     plugin-session-start live new-alarm list-working doctor help'
live='start stop list commune pulse-wait list-psyches context-save psyche-download
      clear-psyche revive boot-spine signoff amend-signoff fork pick-spec help'
poll='--setup --live --psyche --timeout --session-id --pulse-interval --once --help'
send='--reply-to --deferred --help -h'
# Hidden commands and aliases: they parse, but are never offered.
hidden='signoff stash reply hook-subagent-start hook-subagent-stop _psyche-wrapper
        _spine-wrapper _touch-wrapper hook-check hook-idle hook-prompt _echo-commune
        deliver ask'

# The lists above span lines; a table row must not.
top=$(echo $top) live=$(echo $live) hidden=$(echo $hidden)

# LINE | expected candidates | for zsh | for fish; the last two only where that shell
# differs ("=" for the same).
table=(
  "vesk |$top"
  "vesk li|list live list-working"
  "vesk live |$live"
  "vesk live pulse-|pulse-wait"
  "vesk poll id --|$poll"
  # send has no --message-file: the parser refuses it, so no file is offered. zsh, finding
  # no value for FROM after an unknown option, falls back to send's options.
  "vesk send t --message-file ||$send"
  "vesk new-alarm me 5m --message-file |message.txt"
  # A number: no file names.
  "vesk poll id --timeout |"
  "vesk -|--help -h --version -V"
  "vesk s|setup send stop session-resume"
  "vesk re|reboot"
  "vesk hook-|"
  # fish also offers names that merely contain what was typed ('-' matching '_').
  "vesk _||=|cleanup-session gsd-setup list-working new-alarm plugin-session-start session-resume"
  "vesk a||=|cleanup-session new-alarm plugin-session-start whoami"
  "vesk deliver t -|$send"
  "vesk live signoff x -|--message -m --help -h"
  # After "help", words name commands: no options, no hidden names.
  "vesk help |$top"
  "vesk help live |$live"
  "vesk help live pulse|pulse-wait"
  "vesk help bogus |"
  "vesk live context-save me -- -|"
  # Once the trailing list has begun, every word is a value. zsh's option handling knows
  # no such list and still offers --help there.
  "vesk live amend-signoff me note -||--help -h"
)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/message.txt"
cd "$work"

source "$here/candidates.sh"

words() { tr -s ' \n' '\n\n' <<<"$1" | sed '/^$/d' | sort -u; }

failed=0
for row in "${table[@]}"; do
  IFS='|' read -r line expected zsh_expected fish_expected <<<"$row"
  case $shell in
    zsh) [[ $row == *'|'*'|'* && $zsh_expected != = ]] && expected=$zsh_expected ;;
    fish) [[ $row == *'|'*'|'*'|'* && $fish_expected != = ]] && expected=$fish_expected ;;
  esac
  got=$(candidates "$shell" "$dir" vesk "$line" | sed '/^$/d' | sort -u)
  want=$(words "$expected")
  shown=$(tr '\n' ' ' <<<"$got")
  if [[ $got != "$want" ]]; then
    echo "FAIL [$line]: offered: $shown"
    echo "     expected: $(tr '\n' ' ' <<<"$want")"
    failed=1
  else
    echo "ok   [$line]: $shown"
  fi
  for name in $hidden; do
    # "signoff" is also a visible subcommand of live.
    if [[ $name == signoff && $line == *' live '* ]]; then continue; fi
    if grep -qx -- "$name" <<<"$got"; then
      echo "FAIL [$line]: offers the hidden name $name"
      failed=1
    fi
  done
done
exit $failed
