#!/usr/bin/env bash
# Runs every fuzz target from its seed corpus for the given number of seconds, one after the
# other, and fails on the first crash, sanitizer report, leak or timeout.
#
#   tests/fuzz/run.sh <build-folder> <seconds> [target...]
#
# Each run works on a copy of the seeds in a temporary folder, so new inputs never land in the
# repository; an input that breaks a target is kept in <build-folder>/fuzz-artifacts/.
set -euo pipefail

build=$(realpath "$1")
seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=(resolve bridge permissions links handoff command_line clean power boot holders schedule
                                      settings)

artifacts=$build/fuzz-artifacts
mkdir -p "$artifacts"
work=$(mktemp -d "${TMPDIR:-/tmp}/dorvane-fuzz-XXXXXX")
cleanup() {
  for folder in "$work" "${DORVANE_FUZZ_SCRATCH:-}"; do
    [[ -n $folder ]] || continue
    chmod -R u+rwx "$folder" 2>/dev/null || true
    rm -rf "$folder"
  done
}
trap cleanup EXIT

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
symbolizer=$(command -v llvm-symbolizer-14 || command -v llvm-symbolizer || true)
[[ -n $symbolizer ]] && export ASAN_SYMBOLIZER_PATH=$symbolizer

for target in "${targets[@]}"; do
  binary=$build/tests/fuzz/fuzz-$target
  corpus=$work/$target
  mkdir -p "$corpus"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$artifacts/$target-")
  case $target in
    # Long argument lists, and trees of a few hundred entries.
    handoff) options+=(-max_len=65536) ;;
    clean)
      options+=(-max_len=1024)
      # The clean-up is run as an ordinary user, who needs its own place to build trees in.
      # Memory is quicker than a disk for trees built and removed thousands of times.
      scratch_parent=/dev/shm
      [[ -d $scratch_parent && -w $scratch_parent ]] || scratch_parent=$work
      export DORVANE_FUZZ_SCRATCH=$(mktemp -d "$scratch_parent/dorvane-fuzz-clean-XXXXXX")
      chmod 1777 "$DORVANE_FUZZ_SCRATCH"
      chmod 711 "$work"
      ;;
  esac
  log=$work/$target.log
  echo "fuzz $target: ${seconds}s from $(find "$here/corpus/$target" -type f | wc -l) seeds"
  status=0
  "$binary" "${options[@]}" "$corpus" "$here/corpus/$target" >"$log" 2>&1 || status=$?
  grep -E '^#[0-9]+[[:space:]]+DONE|^Done [0-9]+ runs|^stat::(number_of_executed_units|peak_rss_mb)' "$log" |
    sed 's/^/  /' || true
  if [[ $status -ne 0 ]]; then
    echo "fuzz $target FAILED (exit $status):"
    grep -vE '^#[0-9]+[[:space:]]+(NEW|REDUCE|pulse|RELOAD)' "$log" | tail -n 80
    exit 1
  fi
done
echo "fuzz: ${#targets[@]} targets passed"
