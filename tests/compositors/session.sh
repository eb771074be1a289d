#!/usr/bin/env bash
# Runs the overlay scenario in a real desktop session of its own, headless:
#
#   session.sh KIND PROGRAM [SCRIPT [ARGS...]]
#
# KIND names the session (sway, kwin, gnome, openbox, or one of scenario.py's other kinds);
# SCRIPT, scenario.py unless given, is run in it with KIND, PROGRAM and ARGS.
#
# The session gets fresh home and runtime folders, its own session bus and recording fakes of
# `systemctl` and `xdg-open` first on PATH. Compositors refuse to run as root, so when this runs
# as root the session runs as an unprivileged user made for it, with a copy of the program and
# the scenario in a folder that user can read.
set -euo pipefail

kind=$1
program=$(realpath "$2")
here=$(dirname "$(realpath "$0")")
script=$(realpath "${3:-$here/scenario.py}")
shift $(( $# < 3 ? $# : 3 ))
user=dorvane-tester

stage=$(mktemp -d "${TMPDIR:-/tmp}/dorvane-$kind.XXXXXX")
trap 'rm -rf "$stage"' EXIT
chmod 755 "$stage"
mkdir -p "$stage/home" "$stage/runtime" "$stage/bin" "$stage/record" "$stage/program"
chmod 700 "$stage/runtime"

# The program with its user-interface module beside it, where it looks first.
cp "$program" "$stage/program/"
cp "$(dirname "$program")"/libdorvane-ui.so* "$stage/program/"
cp "$here"/*.py "$here/../common/drive.py" "$stage/"
[[ -e $stage/$(basename "$script") ]] || cp "$script" "$stage/"
for fake in systemctl xdg-open; do
  printf '#!/bin/sh\necho "$*" >> "%s/record/%s.log"\n' "$stage" "$fake" > "$stage/bin/$fake"
  chmod 755 "$stage/bin/$fake"
done
# The installed kwin_wayland carries a file capability, and execve refuses it in a container
# whose bounding set lacks that capability; a plain copy has none.
[[ $kind == kwin* ]] && cp "$(command -v kwin_wayland)" "$stage/bin/kwin_wayland"

run_as=()
if [[ $(id -u) -eq 0 ]]; then
  # Tests run side by side; one of them makes the user.
  exec 9> /tmp/dorvane-tester.lock
  flock 9
  id "$user" > /dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
  flock -u 9
  chown -R "$user:" "$stage"
  # X servers of every user put their sockets here; the first one to come must not own it.
  install -d -m 1777 /tmp/.X11-unix
  run_as=(runuser -u "$user" --)
fi

"${run_as[@]}" env -i \
  HOME="$stage/home" XDG_RUNTIME_DIR="$stage/runtime" USER="$user" LANG=C.UTF-8 \
  PATH="$stage/bin:/usr/local/bin:/usr/bin:/bin" DORVANE_RECORD_DIR="$stage/record" \
  GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 \
  dbus-run-session -- /usr/bin/python3 -B "$stage/$(basename "$script")" "$kind" \
  "$stage/program/$(basename "$program")" "$@"
