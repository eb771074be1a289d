#!/usr/bin/env bash
# Runs Dorvane on the user's screen so that it can power nothing off and change nothing outside
# itself. Usage: demo.sh PATH-TO-dorvane-pc [ARGS...]
#
# - Stand-ins for `systemctl` and `xdg-open` first on PATH only print what would have been run.
# - A session bus of its own, on which nothing else runs or can be started: the demo never hands
#   over to a Dorvane already running on the desktop (which would power off for real 15 seconds
#   later), and never asks the desktop's session manager to log out and power off.
# - No system bus: the login manager, PackageKit and the boot loader's next start are neither
#   asked nor changed, so no scheduled shutdown is cancelled and no update is prepared.
# - A state folder of its own: a schedule made in the demo is not kept where a real Dorvane
#   would find it at its next start.
# The display, the home folder and the settings stay the user's.
set -euo pipefail
program=$(realpath "$1"); shift
if ! command -v dbus-run-session > /dev/null; then
  echo "dorvane demo: dbus-run-session (Debian package dbus-bin) is needed to keep the demo" \
       "apart from a Dorvane already running; not started." >&2
  exit 1
fi
root=$(mktemp -d "${TMPDIR:-/tmp}/dorvane-demo.XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir "$root/bin" "$root/state"
for fake in systemctl xdg-open; do
  printf '#!/bin/sh\necho "dorvane demo: would run: %s $*" >&2\n' "$fake" > "$root/bin/$fake"
  chmod +x "$root/bin/$fake"
done
# The session bus's usual rules without its service folders, so that nothing is started on it
# when asked for (a session manager, another Dorvane).
cat > "$root/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir=$root</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
# A screen reader on the desktop still reads the overlay: the accessibility bus is found on the
# desktop's session bus before the demo leaves it.
if [[ -z ${AT_SPI_BUS_ADDRESS:-} ]] && command -v gdbus > /dev/null; then
  a11y=$(gdbus call --session --timeout 2 --dest org.a11y.Bus --object-path /org/a11y/bus \
           --method org.a11y.Bus.GetAddress 2> /dev/null || true)
  a11y=${a11y#\(\'}
  a11y=${a11y%\',)}
  [[ $a11y == unix:* ]] && export AT_SPI_BUS_ADDRESS=$a11y
fi
echo "dorvane demo: systemctl and xdg-open are stand-ins, on a session bus of its own and no" \
     "system bus; nothing will be powered off." >&2
PATH="$root/bin:$PATH" XDG_STATE_HOME="$root/state" \
  DBUS_SYSTEM_BUS_ADDRESS="unix:path=$root/no-system-bus" \
  dbus-run-session --config-file="$root/bus.conf" -- bash -c '
    # A schedule'"'"'s launch asks the Dorvane in the tray and returns: the demo keeps one there,
    # in its process group, so that Ctrl+C ends it with the demo.
    if [[ $# -gt 0 ]]; then "$0" --background & "$0" "$@"; wait; else exec "$0"; fi' \
    "$program" "$@"
