#!/usr/bin/env bash
# Runs a command inside a desktop of its own: an X server, a window manager, a session bus,
# fresh home and runtime folders, and recording fakes of `systemctl` and `xdg-open` first on
# PATH, so that nothing the command does can power the machine off or open a browser.
#
#   with-desktop.sh [--no-wm] COMMAND [ARGS...]
#
# The fakes append one line per call (their arguments) to $DORVANE_RECORD_DIR/<name>.log.
# DORVANE_SCREEN gives the screen's size (1920x1080 unless set), for a small laptop's 1024x600.
set -euo pipefail

wm=1
if [[ ${1:-} == --no-wm ]]; then wm=0; shift; fi

root=$(mktemp -d "${TMPDIR:-/tmp}/dorvane-desktop.XXXXXX")
mkdir -p "$root/home" "$root/runtime" "$root/bin" "$root/record"
chmod 700 "$root/runtime"
for fake in systemctl xdg-open; do
  cat > "$root/bin/$fake" <<FAKE
#!/bin/sh
echo "\$*" >> "$root/record/$fake.log"
FAKE
  chmod +x "$root/bin/$fake"
done

Xvfb -displayfd 4 -screen 0 "${DORVANE_SCREEN:-1920x1080}x24" -nolisten tcp 4> "$root/display" 2> "$root/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [[ -s $root/display ]] && break; sleep 0.05; done
display=":$(cat "$root/display")"

cleanup() {
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT

export DISPLAY=$display HOME=$root/home XDG_RUNTIME_DIR=$root/runtime
# The cache folder, which the program's clean-up empties in part, lies in the fresh home too.
unset XDG_CACHE_HOME
export PATH="$root/bin:$PATH" DORVANE_RECORD_DIR=$root/record
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=${NO_AT_BRIDGE:-1}
unset DBUS_SESSION_BUS_ADDRESS
# No system bus unless a test brings its own: the machine's login manager must not decide
# what the overlay offers.
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$root/no-system-bus

inner() {
  if [[ $wm == 1 ]]; then
    openbox --sm-disable > "$root/openbox.log" 2>&1 &
    for _ in $(seq 100); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
      sleep 0.05
    done
  fi
  "$@"
}
export -f inner
export wm root
dbus-run-session -- bash -c 'inner "$@"' inner "$@"
