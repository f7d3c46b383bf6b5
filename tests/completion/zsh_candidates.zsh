#!/usr/bin/env zsh
# zsh_candidates.zsh COMPLETION_FILE LINE: prints, one per line, the candidates that zsh's
# own completion system (compinit and the function in COMPLETION_FILE) offers when TAB is
# pressed after LINE. An interactive zsh runs in a pseudo-terminal; every compadd call goes
# on to the builtin, and the matches it accepts are written to a file as they are added.
emulate -L zsh
zmodload zsh/zpty || exit 2
zmodload zsh/datetime
(( $# == 2 )) || { print -u2 "usage: $0 COMPLETION_FILE LINE"; exit 2 }
local file=${1:A} line=$2
local found=$(mktemp) || exit 2

zpty capture zsh -f -i || exit 2
zpty -w capture "PS1= RPS1=; found=${(q)found}"
zpty -w capture "fpath=(${(q)file:h} \$fpath); autoload -Uz compinit; compinit -u -D"
zpty -w capture 'compadd() {
  if (( ${@[(I)-[OAD]]} )); then builtin compadd "$@"; return; fi
  local -a hits prefix hidden
  zparseopts -E P:=prefix p:=hidden
  builtin compadd -O hits "$@"
  local hit
  for hit in $hits; do print -r -- "${prefix[2]}${hidden[2]}$hit" >>$found; done
  builtin compadd "$@"
}'
# After one completion the inner shell marks the file and exits.
zpty -w capture 'finish() { print -r -- "<done""->" >>$found; exit }; comppostfuncs=(finish)'
zpty -w capture 'bindkey "^I" complete-word'
zpty -n -w capture "$line"$'\t'

local chunk start=$EPOCHREALTIME
while [[ "$(<$found)" != *'<done->'* ]] 2>/dev/null; do
  zpty -r -t capture chunk || sleep 0.02
  if (( EPOCHREALTIME - start > 20 )); then
    print -u2 "zsh_candidates: no completion for: $line"
    zpty -d capture
    rm -f -- $found
    exit 1
  fi
done
zpty -d capture
local entry
for entry in "${(@f)$(<$found)}"; do
  [[ $entry == '<done->' ]] || print -r -- $entry
done
rm -f -- $found
