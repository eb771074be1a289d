#!/usr/bin/env bash
# Starts PROGRAM, waits for its overlay window "Shutdown" to be visible, then ends the program.
# Runs inside tests/with-desktop.sh, so the countdown's `systemctl` is a recording fake.
#
#   show-overlay.sh PROGRAM [WM_CLASS]
#
# With WM_CLASS, the window's class must also be that name: a desktop ties the window to its
# launcher entry through the entry's StartupWMClass.
set -uo pipefail

program=$1
wm_class=${2:-}
limit=30

"$program" &
pid=$!

status=1
window=
for _ in $(seq $((limit * 10))); do
  window=$(xdotool search --all --onlyvisible --pid "$pid" --name '^Shutdown$' 2>/dev/null | head -n 1)
  if [[ -n $window ]]; then
    echo "$program: overlay shown"
    status=0
    break
  fi
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    echo "$program ended with status $? before showing its overlay" >&2
    exit 1
  fi
  sleep 0.1
done
[[ $status == 0 ]] || echo "$program showed no overlay within $limit s" >&2

if [[ $status == 0 && -n $wm_class ]]; then
  # WM_CLASS(STRING) = "instance", "Class"
  instance=$(xprop -id "$window" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = "\([^"]*\)".*/\1/p')
  if [[ $instance != "$wm_class" ]]; then
    echo "the overlay's window class is '$instance', the launcher entry expects '$wm_class'" >&2
    status=1
  fi
fi

kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit $status
