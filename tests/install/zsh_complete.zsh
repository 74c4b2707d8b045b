# Prints, one a line, the matches zsh's completion system finds for LINE, with the directories in FPATH
# searched first: zsh -f zsh_complete.zsh FPATH LINE. Completion needs the line editor, so an interactive
# zsh runs on a pseudo-terminal (zpty); its compadd is wrapped to print the matches instead of adding them,
# and the shell exits once completion ends. Exits 77 without the zpty module.
zmodload zsh/zpty 2>/dev/null || exit 77
local fpath_dir=$1 line=$2 setup=$(mktemp)
cat > $setup <<SETUP
PROMPT=
unsetopt zle_bracketed_paste
fpath=($fpath_dir \$fpath)
autoload -Uz compinit
compinit -u -D
zmodload zsh/zutil
compadd() {
  # Calls that only ask for the matches into arrays are left alone.
  if [[ \${@[1,(i)(-|--)]} == *-(O|A|D)\\ * ]]; then builtin compadd "\$@"; return; fi
  local -a found
  builtin compadd -A found "\$@"
  local match
  for match in \$found; do print -r -- "<match>\$match</match>"; done
}
_velmora_completion_done() { print -r -- '<done>'; exit }
comppostfuncs=(_velmora_completion_done)
bindkey '^I' complete-word
print -r -- '<ready>'
SETUP
zpty velmora zsh -f -i
zpty -w velmora "source $setup"
local chunk= all=
# Bounded waits: the shell answers within a few seconds, or the test fails.
repeat 100; do
  if zpty -r -t velmora chunk; then all+=$chunk; [[ $all == *'<ready>'* ]] && break; else sleep 0.05; fi
done
all=
zpty -w -n velmora "$line"$'\t'
repeat 400; do
  if zpty -r -t velmora chunk; then all+=$chunk; [[ $all == *'<done>'* ]] && break; else sleep 0.05; fi
done
zpty -d velmora
rm -f $setup
[[ $all == *'<done>'* ]] || { print -u2 "zsh gave no completion for: $line"; exit 1 }
local row
for row in ${(f)all}; do
  [[ $row == *'<match>'*'</match>'* ]] || continue
  row=${row#*<match>}
  print -r -- ${row%%</match>*}
done
