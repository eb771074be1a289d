#!/usr/bin/env bash
# Starts PROGRAM, waits for its overlay window "Shutdown" to be visible, then ends the program.
# Runs inside tests/with-desktop.sh, so the countdown's `systemctl` is a recording fake.
#
#   show-overlay.sh PROGRAM [SECONDS]
set -uo pipefail

program=$1
limit=${2:-30}

"$program" &
pid=$!

status=1
for _ in $(seq $((limit * 10))); do
  if xdotool search --all --onlyvisible --pid "$pid" --name '^Shutdown$' >/dev/null 2>&1; then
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

kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit $status
