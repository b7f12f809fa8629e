#!/usr/bin/env bash
# Builds the release package the README way into BUILD_DIR: configure, build, cpack -G DEB.
# Usage: build_package.sh SOURCE_DIR BUILD_DIR [cmake options...]
set -euo pipefail
src=$1 build=$2
shift 2
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEPH60_BUILD_TESTS=OFF "$@" >/dev/null
cmake --build "$build"
rm -rf "$build/package"
cpack --config "$build/CPackConfig.cmake" -B "$build/package" -G DEB
ls "$build"/package/*.deb
