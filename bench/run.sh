#!/usr/bin/env bash
# Runs every benchmark against the program built in BUILD_DIR and prints one table: each figure
# of ours beside the floor (a bare WebKitGTK window showing the same page) or the peer measured in
# the same run, their ratio and its target. The floor shows the page as it was designed, frosted
# by backdrop filters and so drawn with compositing (src with bench/floor/page.patch applied).
#
#   bench/run.sh [BUILD_DIR]
#
# The launches run in a desktop of their own (tests/with-desktop.sh: Xvfb, openbox, a session
# bus and a recording fake of systemctl first on PATH). Rounds can be changed through
# DORVANE_BENCH_PAINT_ROUNDS (launch and 6 s of counting, default 7) and DORVANE_BENCH_FULL_ROUNDS (launch, Esc,
# 15 s, then 30 s of idling, then showing again; default 3; these rounds also run the floor with
# --recycle), DORVANE_BENCH_LOGIND_ROUNDS (ours showing again with and without a login manager to
# ask, default 8), DORVANE_BENCH_A11Y_ROUNDS (both showing again with the accessibility bridge
# on, default 5), DORVANE_BENCH_BUS_ROUNDS (both showing again, the floor by a bus call, default
# 5), DORVANE_BENCH_LONG_ROUNDS (ours hidden 75 s, its private memory read then and
# shown again, default 3; one more with the accessibility bridge on for each two) and
# DORVANE_BENCH_MONITOR_ROUNDS (sway with two outputs against one, default 5). Raw results stay in
# DORVANE_BENCH_RESULTS (default: a new temporary folder, named at the end).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
paint_rounds=${DORVANE_BENCH_PAINT_ROUNDS:-7}
full_rounds=${DORVANE_BENCH_FULL_ROUNDS:-3}
logind_rounds=${DORVANE_BENCH_LOGIND_ROUNDS:-8}
a11y_rounds=${DORVANE_BENCH_A11Y_ROUNDS:-5}
bus_rounds=${DORVANE_BENCH_BUS_ROUNDS:-5}
long_rounds=${DORVANE_BENCH_LONG_ROUNDS:-3}
settle_s=15
long_s=75
idle_s=30

log() { printf '[%4ds] %s\n' "$SECONDS" "$*" >&2; }

# --- Inside the desktop: launches of ours and of the floor -----------------------------------
if [[ ${1:-} == --desktop ]]; then
  build=$2 results=$3
  ours=$build/host/dorvane-pc
  floor=$build/bench/dorvane-floor
  session=$build/bench/dorvane-bench-session

  # One launch; appends "<program> <round> <kind> key=value..." to sessions.txt.
  launch() {
    local name=$1 rnd=$2 kind=$3
    shift 3
    local program=("$floor") system_bus=$DBUS_SYSTEM_BUS_ADDRESS
    [[ $name == ours* ]] && program=("$ours")
    [[ $name == floor-recycle ]] && program=("$floor" --recycle)
    [[ $name == floor-bus ]] && program=("$floor" --bus)
    [[ $name == ours-logind ]] && system_bus=$logind_bus
    # The same build with reduced motion, as a user who turned animations off has it: the ring
    # steps once a second. What the ring's slide costs is measured against it.
    local motion=()
    [[ $name == ours-reduced ]] && motion=(XDG_CONFIG_HOME=$results/reduced-motion)
    # Showing again from hidden, timed from a later launch's exec, as a person starts it: ours
    # once more, and for the floor, which has no later launch of its own, kill(1) sending it
    # SIGUSR1.
    if [[ $kind == full || $kind == again* || $kind == long* ]]; then
      if [[ $name == ours* ]]; then set -- "$@" --again exec
      elif [[ $name == floor-bus ]]; then set -- "$@" --again call
      else set -- "$@" --again kill; fi
    fi
    # With the accessibility bridge on, as under a screen reader: the page's tree is served
    # over the accessibility bus.
    local bridge=(NO_AT_BRIDGE=1)
    [[ $kind == *-a11y ]] && bridge=(-u NO_AT_BRIDGE GTK_A11Y=atspi)
    local line
    if line=$(env "${bridge[@]}" "${motion[@]}" DBUS_SYSTEM_BUS_ADDRESS=$system_bus "$session" "$@" -- \
                "${program[@]}" 2> "$results/$name-$rnd-$kind.log"); then
      echo "$name $rnd $kind $line" >> "$results/sessions.txt"
      log "  $name round $rnd ($kind): $line"
    else
      log "  $name round $rnd ($kind) failed: $(tail -n 1 "$results/$name-$rnd-$kind.log")"
    fi
  }
  # Alternates which of two programs goes first, so that neither always follows the other.
  pair() {
    local first=$1 second=$2 rnd=$3
    shift 3
    if (( rnd % 2 )); then launch "$first" "$rnd" "$@"; launch "$second" "$rnd" "$@"
    else launch "$second" "$rnd" "$@"; launch "$first" "$rnd" "$@"; fi
  }
  both() { pair ours floor "$@"; }

  # The look: both programs over a patterned window, with a compositing manager, so that
  # translucency and the frosted glass show in the screenshots. They are taken once the count has
  # run out, when both pages stand still with the ring's last fifteenth (its place one second
  # before the end) and "0" in the badge.
  if command -v xcompmgr > /dev/null && command -v display > /dev/null; then
    log "look: screenshots of both, composited, after the count"
    convert -size 1920x1080 gradient:'#2f5f9a-#d09040' -fill '#208060' \
      -draw 'rectangle 640,260 980,720' -fill white -draw 'circle 1120,430 1120,360' \
      "$results/backdrop.png"
    xcompmgr > /dev/null 2>&1 & compositor=$!
    display -geometry +0+0 "$results/backdrop.png" & backdrop=$!
    sleep 1.5
    launch ours 0 look --paint-only --shot "$results/look-ours" --shot-after 16
    launch floor 0 look --paint-only --shot "$results/look-floor" --shot-after 16
    kill "$backdrop" "$compositor" 2> /dev/null || true
    wait "$backdrop" "$compositor" 2> /dev/null || true
    # The best-matching pair of frames taken at the same time after each program's first paint;
    # a pixel counts as different when it is more than 3% away from the floor's.
    best=
    for k in 0 1 2 3 4 5 6 7; do
      [[ -s $results/look-ours-$k.ppm && -s $results/look-floor-$k.ppm ]] || continue
      n=$(compare -metric AE -fuzz 3% "$results/look-ours-$k.ppm" "$results/look-floor-$k.ppm" \
        null: 2>&1 || true)
      n=$(awk '{printf "%d", $1}' <<< "$n")
      if [[ -z $best || $n -lt ${best%% *} ]]; then best="$n $k"; fi
    done
    if [[ -n $best ]]; then
      k=${best#* }
      compare -fuzz 3% "$results/look-ours-$k.ppm" "$results/look-floor-$k.ppm" \
        "$results/look-diff.png" 2> /dev/null || true
      total=$(identify -format '%w*%h' "$results/look-floor-$k.ppm")
      echo "differing=${best%% *} total=$((total)) frame=$k" > "$results/look.txt"
    fi
  fi

  log "launch to ring on screen, then 6 s of counting: $paint_rounds rounds, ours also with reduced motion"
  mkdir -p "$results/reduced-motion/gtk-3.0"
  printf '[Settings]\ngtk-enable-animations=0\n' > "$results/reduced-motion/gtk-3.0/settings.ini"
  for ((i = 1; i <= paint_rounds; i++)); do
    if (( i % 2 )); then launch ours-reduced "$i" paint --paint-only --count-cpu 6; fi
    both "$i" paint --paint-only --count-cpu 6
    if (( i % 2 == 0 )); then launch ours-reduced "$i" paint --paint-only --count-cpu 6; fi
  done

  # The floor that ends its web process after a hide and loads the page again shows what that
  # technique reaches on a bare window; its launch is the floor's, so it takes part in these
  # rounds only.
  # Ours once more with a login manager to ask (python3-dbusmock's logind on a bus of its own,
  # three inhibitors held), so that showing again can be set against ours without one.
  logind_bus=
  if /usr/bin/python3 -c 'import dbusmock' 2> /dev/null; then
    dbus-daemon --session --fork --print-address=1 --print-pid=1 > "$results/logind-bus.txt"
    logind_bus=$(sed -n 1p "$results/logind-bus.txt")
    DBUS_SYSTEM_BUS_ADDRESS=$logind_bus /usr/bin/python3 "$here/logind_holders.py" \
      > "$results/logind.log" 2>&1 &
    logind=$!
  fi

  log "launch, Esc, resident cost after ${settle_s} s, wake-ups over ${idle_s} s, showing again: $full_rounds rounds"
  for ((i = 1; i <= full_rounds; i++)); do
    both "$i" full --settle "$settle_s" --idle "$idle_s"
    launch floor-recycle "$i" full --settle "$settle_s" --idle "$idle_s"
  done
  # Ours hidden long enough to have put its page to rest (a minute), its private memory read
  # 75 s after Esc, then shown again by a later launch; the floor keeps its page whatever the
  # time, so its figures from the rounds above stand beside these.
  log "ours hidden ${long_s} s, then showing again: $long_rounds rounds, $(( (long_rounds + 1) / 2 )) with the bridge on"
  for ((i = 1; i <= long_rounds; i++)); do
    launch ours "$i" long --settle "$long_s" --idle 1
    if (( i % 2 )); then launch ours "$i" long-a11y --settle "$long_s" --idle 1; fi
  done
  # Showing again, both programs with the accessibility bridge on, hidden as long as below.
  log "showing again with the accessibility bridge on: $a11y_rounds rounds"
  for ((i = 1; i <= a11y_rounds; i++)); do
    both "$i" again-a11y --settle "$settle_s" --idle 1
  done
  # Showing again, the floor reached over the bus by `gdbus call` instead of a signal, as ours is
  # by its later launch: what the two cost from a like later launch on.
  log "showing again, the floor shown by a bus call: $bus_rounds rounds"
  for ((i = 1; i <= bus_rounds; i++)); do
    pair ours floor-bus "$i" again-bus --settle "$settle_s" --idle 1
  done
  # Ours showing again with and without a login manager to ask: what asking costs is a few per
  # cent at most, less than the spread between rounds, so it has rounds of its own, each a pair
  # launched back to back in turns and hidden as long as above (past the 10 s after which WebKit
  # drops a hidden drawing).
  if [[ -n $logind_bus ]]; then
    log "showing again, ours with and without a login manager: $logind_rounds rounds"
    for ((i = 1; i <= logind_rounds; i++)); do
      pair=(ours ours-logind)
      (( i % 2 )) || pair=(ours-logind ours)
      for name in "${pair[@]}"; do launch "$name" "$i" again --settle "$settle_s" --idle 1; done
    done
    kill "$logind" "$(sed -n 2p "$results/logind-bus.txt")" 2> /dev/null || true
  fi
  exit 0
fi

# --- Outside: everything else, then the table ---------------------------------------------------
build=$(cd "${1:-$root/build}" && pwd)
results=${DORVANE_BENCH_RESULTS:-$(mktemp -d "${TMPDIR:-/tmp}/dorvane-bench.XXXXXX")}
mkdir -p "$results"
: > "$results/sessions.txt"

{
  echo "Run: $(date '+%Y-%m-%d %H:%M %Z'), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(awk '/MemTotal/ {printf "%.1f GiB", $2 / 1048576}' /proc/meminfo) memory"
  echo "     $(uname -sr), WebKitGTK $(pkg-config --modversion webkit2gtk-4.1 2> /dev/null || echo '?'), load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
} > "$results/machine.txt"

for needed in host/dorvane-pc bench/dorvane-floor bench/dorvane-bench-session; do
  [[ -x $build/$needed ]] || { echo "run.sh: $build/$needed is missing; build first" >&2; exit 1; }
done

if [[ -x $build/bench/dorvane-page-files-bench ]]; then
  log "page files: resolving against copying"
  "$build/bench/dorvane-page-files-bench" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_min_time=0.05 \
    --benchmark_format=json > "$results/page_files.json" 2> "$results/page_files.log" ||
    log "  page-file benchmark failed"
else
  log "page-file benchmark not built (Google Benchmark missing); skipped"
fi

log "launches, in a desktop of their own"
# Progress goes to stderr; what the desktop's own services print is left out.
"$root/tests/with-desktop.sh" "$here/run.sh" --desktop "$build" "$results" 2>&1 |
  { grep -v -e '^dbus-daemon' -e 'SpiRegistry' -e 'X connection to' -e '^XIO:' \
      -e 'after [0-9]* requests' || true; } >&2

# The hand-off benchmark brings its own desktop.
if [[ -x $build/bench/handoff/handoff-bench ]]; then
  log "later launch hand-off"
  "$build/bench/handoff/handoff-bench" 15 > "$results/handoff.txt" 2> "$results/handoff.log" ||
    log "  hand-off benchmark failed: $(tail -n 1 "$results/handoff.log")"
else
  log "hand-off benchmark not built; skipped"
fi

# A headless sway of its own, with a second output switched on and off between launches.
if command -v sway > /dev/null && command -v grim > /dev/null; then
  log "launch and showing again with two monitors against one (sway)"
  "$root/tests/compositors/session.sh" sway-two-monitors "$build/host/dorvane-pc" \
    "$here/monitors/monitors_bench.py" "${DORVANE_BENCH_MONITOR_ROUNDS:-5}" \
    > "$results/monitors.txt" 2> "$results/monitors.log" ||
    log "  two-monitor benchmark failed: $(tail -n 1 "$results/monitors.txt")"
else
  log "sway or grim missing: the two-monitor benchmark is skipped"
fi

if [[ -x $build/bench/cleanup/dorvane-cleanup-bench ]]; then
  log "clean-up against rm -rf"
  "$build/bench/cleanup/dorvane-cleanup-bench" --files 20000 --max-seconds 60 \
    > "$results/cleanup.txt" 2> "$results/cleanup.log" ||
    log "  clean-up benchmark failed: $(tail -n 1 "$results/cleanup.log")"
else
  log "clean-up benchmark not built; skipped"
fi

# It brings its own desktop too.
if [[ -x $build/bench/cleanup/launch-during-cleanup-bench ]]; then
  log "later launch during a clean-up of 200000 thumbnails"
  "$build/bench/cleanup/launch-during-cleanup-bench" 5 200000 \
    > "$results/launch_during_cleanup.txt" 2> "$results/launch_during_cleanup.log" ||
    log "  launch-during-clean-up benchmark failed: $(tail -n 1 "$results/launch_during_cleanup.log")"
else
  log "launch-during-clean-up benchmark not built; skipped"
fi

echo "     load average at end: $(cut -d' ' -f1-3 /proc/loadavg); the whole run took $SECONDS s" \
  >> "$results/machine.txt"
echo
python3 "$here/report.py" "$results"
echo
echo "Raw results: $results"
