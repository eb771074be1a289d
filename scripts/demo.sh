#!/usr/bin/env bash
# Runs Dorvane with harmless stand-ins for `systemctl` and `xdg-open` first on PATH: they only
# print what would have been requested. Usage: demo.sh PATH-TO-dorvane-pc [ARGS...]
set -euo pipefail
program=$(realpath "$1"); shift
bin=$(mktemp -d "${TMPDIR:-/tmp}/dorvane-demo.XXXXXX")
trap 'rm -rf "$bin"' EXIT
for fake in systemctl xdg-open; do
  printf '#!/bin/sh\necho "dorvane demo: would run: %s $*" >&2\n' "$fake" > "$bin/$fake"
  chmod +x "$bin/$fake"
done
echo "dorvane demo: systemctl and xdg-open are stand-ins; nothing will be powered off." >&2
PATH="$bin:$PATH" "$program" "$@"
