#!/usr/bin/env bash
# The completion script of one shell, as `velmora-studio completion SHELL` writes it, run by that shell:
# completion_test.sh bash|zsh|fish PROGRAM. Each line of the table is completed where the cursor ends it,
# and the shell must offer exactly the words listed (each match compared by its last part: after a comma,
# an "=" or a slash, as the shells differ in how much of the word they repeat). Exits 77 (skipped) when
# the shell is not installed.
set -euo pipefail
shell=$1 program=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/checks.sh"
require_tools "$shell"

mkdir -p "$work/bin" "$work/files/sub" "$work/fpath"
ln -s "$program" "$work/bin/velmora-studio"
touch "$work/files/orders.json" "$work/files/rows.csv"
export PATH="$work/bin:$PATH" HOME="$work"
cd "$work"

script=$work/velmora-studio.$shell
[[ $shell == zsh ]] && script=$work/fpath/_velmora-studio
velmora-studio completion "$shell" > "$script"

# line (completed at its end) | the words offered
cases=(
  "velmora-studio lo|load"
  "velmora-studio m|mcp merge"
  "velmora-studio -p 8080 im|import"
  "velmora-studio request --ca|--cacert"
  "velmora-studio merge --a|--allow-missing"
  "velmora-studio request -m P|PATCH POST PUT"
  "velmora-studio load -m |GET POST"
  "velmora-studio run c.json -r |cli json junit"
  "velmora-studio run c.json -r cli,j|json junit"
  "velmora-studio run c.json --reporter=ju|junit"
  "velmora-studio import files/|orders.json rows.csv sub"
  "velmora-studio run c.json --reporter-junit-export files/r|rows.csv"
  "velmora-studio request -o files/o|orders.json"
  "velmora-studio completion |bash fish zsh"
  "velmora-studio help up|update"
)

# The words bash's completion function leaves in COMPREPLY, with COMP_WORDS split as readline splits the
# line ("=" is a word of its own).
complete_bash() {
  bash --norc --noprofile -c '
    source "$1"
    complete -p velmora-studio >/dev/null || exit 1
    read -ra COMP_WORDS <<< "$2"
    [[ $2 == *" " ]] && COMP_WORDS+=("")
    split=()
    for word in "${COMP_WORDS[@]}"; do
      if [[ $word == --*=* ]]; then split+=("${word%%=*}" "="); [[ -n ${word#*=} ]] && split+=("${word#*=}")
      else split+=("$word"); fi
    done
    COMP_WORDS=("${split[@]}")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$2 COMP_POINT=${#2}
    _velmora_studio
    printf "%s\n" "${COMPREPLY[@]}"' bash "$script" "$1"
}
complete_zsh() { zsh -f "$here/zsh_complete.zsh" "$work/fpath" "$1"; }
complete_fish() {
  VELMORA_SCRIPT=$script VELMORA_LINE=$1 fish --no-config -c 'source $VELMORA_SCRIPT; complete -C "$VELMORA_LINE"' |
    cut -f1
}

for case in "${cases[@]}"; do
  line=${case%%|*} expected=${case#*|}
  got=$("complete_$shell" "$line" | sed -e 's|/$||' -e 's|.*[,=/]||' | sort -u | paste -sd' ')
  want=$(tr ' ' '\n' <<< "$expected" | sort -u | paste -sd' ')
  check "[$shell] '$line': offered '$got', expected '$want'" test "$got" = "$want"
done
finish "$shell completion"
