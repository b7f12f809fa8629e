#!/usr/bin/env bash
# Installs what is missing, builds a release build and starts the utility on the demo network.
# --build-only: the same without starting the window (for zeph60ctl, or a machine without a display).
set -euo pipefail
cd "$(dirname "$0")"
build_only=false
[ "${1:-}" = "--build-only" ] && build_only=true
# Said before a minute of building, not after.
if ! $build_only && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: run it under a virtual display with 'xvfb-run -a ./run.sh'," >&2
  echo "or build without starting it with './run.sh --build-only'." >&2
  exit 1
fi
./scripts/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEPH60_BUILD_TESTS=OFF
cmake --build build-release
app=build-release/app
# A fresh demo network for every start, unless one is kept from an earlier run.
if [ ! -f "$app/resources/plcsim.json" ] && [ -x "$app/resources/plcsim" ]; then
  "$app/resources/plcsim" demo
fi
$build_only && exit 0
cd "$app"
exec ./zeph60-config
