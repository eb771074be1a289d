#!/usr/bin/env bash
# Installs the build the two ways a packager or a user does, and checks each install as a
# desktop sees it: every file where desktops look and nothing else, accepted by the validators,
# and a program that, started from there, finds its module and shows the overlay.
#
#   install-tree.sh BUILD_DIR
#
# Cases:
#   prefix   `cmake --install --prefix P`: everything lands under P.
#   destdir  DESTDIR=D with prefix P: everything lands under D/P and nothing at P, and the
#            program, started from D/P where it was never meant to live, still finds its module,
#            because it looks for it relative to itself.
set -uo pipefail

build=$1
source "$(dirname "$0")/checks.sh"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/dorvane-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

cases=(
  "prefix|$tmp/prefix||$tmp/prefix"
  "destdir|$tmp/not-here|$tmp/stage|$tmp/stage$tmp/not-here"
)

for case in "${cases[@]}"; do
  IFS='|' read -r name prefix destdir root <<< "$case"
  echo "== $name: prefix $prefix${destdir:+, DESTDIR $destdir}"
  before=$failures

  if ! DESTDIR=$destdir cmake --install "$build" --prefix "$prefix" > "$tmp/$name.log" 2>&1; then
    cat "$tmp/$name.log" >&2
    fail "$name: the install failed"
    continue
  fi

  # Every path the install reports must lie under the root; an absolute destination would not.
  while read -r path; do
    [[ $path == "$root"/* ]] || fail "$name: installed outside $root: $path"
  done < <(sed -n 's/^-- \(Installing\|Up-to-date\): //p' "$tmp/$name.log")
  [[ -n $destdir && -e $prefix ]] && fail "$name: the install wrote to $prefix despite DESTDIR"

  expected_files > "$tmp/$name.expected"
  (cd "$root" && find . \( -type f -o -type l \) -printf '%P\n' | sort) > "$tmp/$name.actual"
  same_files "$name" "$tmp/$name.expected" "$tmp/$name.actual"

  # A run path into the build folder would let the installed program lean on the build.
  if readelf -d "$root/$DORVANE_BINDIR/dorvane-pc" | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
    fail "$name: the installed program keeps a run path into the build folder"
  fi

  check_installed "$root"
  check_overlay_shows "$root"

  [[ $failures == "$before" ]] && echo "$name: ok"
done

exit $((failures > 0))
