#!/usr/bin/env bash
# Takes a picture of the overlay as a user sees it: the program in a desktop of its own, with a
# compositing manager so that the translucent page shows the desktop behind it, dimmed.
#
#   tests/page/screenshot.sh [PROGRAM] [OUTPUT]
#
# PROGRAM defaults to build/host/dorvane-pc, OUTPUT to docs/screenshot.png. Run by hand; the
# desktop's recording fakes keep the countdown's power-off from reaching the machine.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(cd "$here/../.." && pwd)
program=$(realpath "${1:-$top/build/host/dorvane-pc}")
output=$(realpath -m "${2:-$top/docs/screenshot.png}")

if [[ -z ${DORVANE_RECORD_DIR:-} ]]; then
  exec "$top/tests/with-desktop.sh" "$0" "$program" "$output"
fi

for tool in xcompmgr convert display import xdotool; do
  command -v "$tool" > /dev/null || { echo "missing: $tool (scripts/install-deps.sh test)" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
finish() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap finish EXIT

xcompmgr > "$work/xcompmgr.log" 2>&1 &
pids+=($!)

# A colourful desktop, so the dimming and the frosted card have something to show. It is an
# ordinary window: the compositing manager does not draw a root background set by ImageMagick.
convert -size 1920x1080 'gradient:#2b5876-#c06c84' \
  -fill '#f8b195' -draw 'circle 1450,330 1450,560' \
  -fill '#355c7d' -draw 'circle 420,820 420,1060' \
  -fill '#f67280' -draw 'roundrectangle 760,140 1160,300 40,40' \
  "$work/desktop.png"
display -geometry +0+0 -borderwidth 0 -title desktop "$work/desktop.png" 2> /dev/null &
pids+=($!)
for _ in $(seq 50); do
  xdotool search --onlyvisible --name '^desktop$' > /dev/null 2>&1 && break
  sleep 0.1
done

"$program" > "$work/program.log" 2>&1 &
pids+=($!)

for _ in $(seq 100); do
  xdotool search --onlyvisible --class '^dorvane-pc$' > /dev/null 2>&1 && break
  sleep 0.1
done
if ! xdotool search --onlyvisible --class '^dorvane-pc$' > /dev/null 2>&1; then
  echo "the overlay did not appear" >&2
  cat "$work/program.log" >&2
  exit 1
fi
# Time to paint the page and let the ring run down a few steps, so that it shows its gap.
sleep 3.5

mkdir -p "$(dirname "$output")"
import -window root "$output"
echo "saved $output"
