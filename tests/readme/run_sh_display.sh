#!/usr/bin/env bash
# ./run.sh without a display says so before it installs or builds anything.
# Usage: run_sh_display.sh SOURCE_DIR
set -euo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/scripts"
cp "$1/run.sh" "$tmp/"
# Stands in for the first step of the build; it must not be reached.
printf '#!/bin/sh\ntouch "%s/built"\nexit 1\n' "$tmp" >"$tmp/scripts/install-deps.sh"
chmod +x "$tmp/scripts/install-deps.sh"
rc=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$tmp/run.sh" >"$tmp/out" 2>&1 || rc=$?
cat "$tmp/out"
[ "$rc" -eq 1 ] || { echo "FAIL: exit $rc, not 1"; exit 1; }
grep -q "No display found" "$tmp/out" || { echo "FAIL: no word of the display"; exit 1; }
[ ! -e "$tmp/built" ] || { echo "FAIL: it started building first"; exit 1; }
# --build-only needs no display: it goes on to the build.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$tmp/run.sh" --build-only >/dev/null 2>&1 || true
[ -e "$tmp/built" ] || { echo "FAIL: --build-only did not build"; exit 1; }
echo "ok"
