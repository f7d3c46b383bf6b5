# Sourced by the completion tests. candidates SHELL DIR NAME LINE prints, one per line, the
# candidates SHELL offers for LINE with DIR's completion of the command NAME loaded
# (DIR/NAME.bash and its function _NAME, DIR/_NAME, DIR/NAME.fish); $here is the folder of
# zsh_candidates.zsh.
candidates() {
  local shell=$1 dir=$2 name=$3 line=$4
  case $shell in
    bash)
      bash --norc --noprofile -c '
        source "$1"
        line=$2
        read -ra COMP_WORDS <<<"$line"
        [[ $line == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMP_LINE=$line
        COMP_POINT=${#line}
        "_$3" "$3" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf "%s\n" "${COMPREPLY[@]}"' _ "$dir/$name.bash" "$line" "$name"
      ;;
    fish)
      fish --no-config -c 'source $argv[1]; complete -C $argv[2]' "$dir/$name.fish" "$line" |
        cut -f1
      ;;
    zsh) zsh -f "$here/zsh_candidates.zsh" "$dir/_$name" "$line" ;;
  esac
}
