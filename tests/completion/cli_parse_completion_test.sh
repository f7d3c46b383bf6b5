#!/usr/bin/env bash
# cli_parse_completion_test.sh SHELL DIR BINDIR: loads DIR's cli_parse completion for SHELL
# (bash, zsh or fish) into that shell, with BINDIR's cli_parse first on PATH (the case names
# are read from it at completion time), and checks, for each partial line of the table below,
# that the candidates the shell offers are exactly the expected ones, and in fish where the
# descriptions stand. Exit 77 (skipped) when SHELL is missing.
set -euo pipefail
shell=$1
dir=$(cd "$2" && pwd)
export PATH="$(cd "$3" && pwd):$PATH"
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v "$shell" >/dev/null; then
  echo "SKIPPED: $shell is not installed"
  exit 77
fi

live_s='parse_live_start parse_live_start_period parse_live_stop parse_live_stop_all'
# LINE | expected candidates | for zsh | for fish; the last two only where that shell
# differs ("=" for the same).
table=(
  "cli_parse --format |pretty terse json junit"
  "cli_parse --color |auto always never"
  "cli_parse -Z |unstable-options"
  # --exact is a flag: what follows is a filter, completed to case names.
  "cli_parse --exact parse_live_s|$live_s"
  "cli_parse parse_live_s|$live_s"
  "cli_parse --skip parse_send_w|parse_send_with_reply_to parse_send_without_from"
  "cli_parse --format terse --exact parse_live_stop|parse_live_stop parse_live_stop_all"
  "cli_parse --logfile |report.log"
  "cli_parse --test-threads |"
  "cli_parse --sh|--show-output --shuffle --shuffle-seed"
  "cli_parse --ex|--exact --exclude-expected-failures"
  # Options given once are not offered again by zsh.
  "cli_parse --exact --ex|--exact --exclude-expected-failures|--exclude-expected-failures"
)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/report.log"
cd "$work"

source "$here/candidates.sh"

failed=0
for row in "${table[@]}"; do
  IFS='|' read -r line expected zsh_expected fish_expected <<<"$row"
  case $shell in
    zsh) [[ $row == *'|'*'|'* && $zsh_expected != = ]] && expected=$zsh_expected ;;
    fish) [[ $row == *'|'*'|'*'|'* && $fish_expected != = ]] && expected=$fish_expected ;;
  esac
  got=$(candidates "$shell" "$dir" cli_parse "$line" | sed '/^$/d' | sort -u)
  want=$(tr -s ' ' '\n' <<<"$expected" | sed '/^$/d' | sort -u)
  if [[ $got != "$want" ]]; then
    echo "FAIL [$line]: offered: $(tr '\n' ' ' <<<"$got")"
    echo "     expected: $(tr '\n' ' ' <<<"$want")"
    failed=1
  else
    echo "ok   [$line]: $(tr '\n' ' ' <<<"$got")"
  fi
done
# fish shows an option's description beside the option, and none beside the case names.
if [[ $shell == fish ]]; then
  shown() { fish --no-config -c 'source $argv[1]; complete -C $argv[2]' "$dir/cli_parse.fish" "$1"; }
  for line in 'cli_parse --skip parse_send_w' 'cli_parse parse_send_w'; do
    described=$(shown "$line" | grep $'\t') || true
    if [[ -n $described ]]; then
      echo "FAIL [$line]: case names described: $(tr '\n' ' ' <<<"$described")"
      failed=1
    else
      echo "ok   [$line]: case names without a description"
    fi
  done
  if shown 'cli_parse --sk' | grep -qx -e $'--skip\tSkip tests whose names contain FILTER.*'; then
    echo "ok   [cli_parse --sk]: --skip with its description"
  else
    echo "FAIL [cli_parse --sk]: --skip without its description: $(shown 'cli_parse --sk')"
    failed=1
  fi
fi
exit $failed
