#!/usr/bin/env bash
# Holds the manual page and the bash, zsh and fish completions against the program's --help:
# every option the help lists is in the page and offered by each completion, and nothing else.
# The page is read as man renders it, bash's and fish's completions are asked as the shells ask
# them, and zsh's file must parse.
#
#   cli-docs.sh PROGRAM MAN_PAGE BASH_COMPLETION ZSH_COMPLETION FISH_COMPLETION
set -uo pipefail

program=$1 page=$2 bash_file=$(realpath "$3") zsh_file=$4 fish_file=$(realpath "$5")
failures=0
tmp=$(mktemp -d "${TMPDIR:-/tmp}/dorvane-cli-docs.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Compares the options one source offers with the help's, naming what differs.
same_options() { # WHAT FILE
  local missing extra
  missing=$(comm -23 "$tmp/help" "$2")
  extra=$(comm -13 "$tmp/help" "$2")
  [[ -z $missing ]] || fail "$1 lacks: "$missing
  [[ -z $extra ]] || fail "$1 has what the help does not: "$extra
  [[ -n $missing || -n $extra ]] || echo "$1: ok"
}

# The options the help lists, each at the start of its line: "-h, --help", "--in DURATION".
"$program" --help | sed -n 's/^  \(-[a-zA-Z]\), \(--[a-z-]*\).*/\1\n\2/p; s/^      \(--[a-z-]*\).*/\1/p' \
  | sort -u > "$tmp/help"
[[ -s $tmp/help ]] || fail "no options read from $program --help"

# The manual page, rendered: the options section's entries, at the left of their lines.
MANWIDTH=120 man -l "$page" > "$tmp/page.txt" 2> "$tmp/man.err" || fail "man -l $page failed"
[[ -s $tmp/man.err ]] && fail "man warns: $(cat "$tmp/man.err")"
sed -n '/^OPTIONS/,/^[A-Z]/p' "$tmp/page.txt" \
  | sed -n 's/^       \(-[a-zA-Z]\), \(--[a-z-]*\).*/\1\n\2/p; s/^       \(--[a-z-]*\).*/\1/p' \
  | sort -u > "$tmp/man"
same_options "man page" "$tmp/man"

# bash: the file registers the program, and offers the options for a word "-".
bash --norc --noprofile -c '
  source "$1" || exit 1
  complete -p dorvane-pc > /dev/null || { echo "no completion for dorvane-pc" >&2; exit 1; }
  COMP_WORDS=(dorvane-pc -) COMP_CWORD=1
  _dorvane_pc
  printf "%s\n" "${COMPREPLY[@]}"' _ "$bash_file" | sort -u > "$tmp/bash" \
  || fail "bash cannot load $bash_file"
same_options "bash completion" "$tmp/bash"

# fish: the same question as a user's Tab asks.
if command -v fish > /dev/null; then
  fish -n "$fish_file" || fail "fish cannot parse $fish_file"
  HOME=$tmp XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data \
    fish --no-config -c 'source $argv[1]; complete -C"dorvane-pc -"' "$fish_file" \
    | cut -f1 | sort -u > "$tmp/fish"
  same_options "fish completion" "$tmp/fish"
else
  fail "fish is not installed"
fi

# zsh: the file parses, and what it describes names the options.
if command -v zsh > /dev/null; then
  zsh -n "$zsh_file" || fail "zsh cannot parse $zsh_file"
  sed -n "s/^  '(\(-[a-zA-Z]\) \(--[a-z-]*\)).*/\1\n\2/p; s/^  '\(--[a-z-]*\)[=[].*/\1/p" "$zsh_file" \
    | sort -u > "$tmp/zsh"
  same_options "zsh completion" "$tmp/zsh"
else
  fail "zsh is not installed"
fi

exit $((failures > 0))
