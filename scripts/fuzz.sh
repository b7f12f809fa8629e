#!/usr/bin/env bash
# Builds the fuzz targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer, and runs
# every target for SECONDS each (default 30), starting from the seeds in fuzz/corpus/.
# A finding fails the run; its input is kept in build-fuzz/findings/<target>/.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "-h" ] || [ "${1:-}" = "--help" ]; then
  sed -n '2,5s/^# \{0,1\}//p' "$0"
  echo "Targets: $(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//' | tr '\n' ' ')"
  exit 0
fi
seconds=${1:-30}
shift || true

# The fuzz build alone needs clang and its sanitizer and libFuzzer runtimes.
packages=(clang libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

build=build-fuzz
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZEPH60_FUZZ=ON -DZEPH60_SANITIZE=ON -DZEPH60_BUILD_TESTS=OFF -DZEPH60_WERROR=$werror >/dev/null
cmake --build "$build" --target zeph60_fuzzers

targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=($(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//'))
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=()
for t in "${targets[@]}"; do
  seeds=fuzz/corpus/$t
  corpus=$build/corpus/$t
  findings=$build/findings/$t
  mkdir -p "$corpus" "$findings"
  echo "== $t: ${seconds}s"
  # New inputs go to the build's corpus; the seeds in the repository stay as they are.
  if ! "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
      -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$seeds" >"$build/$t.log" 2>&1; then
    grep -E "invariant broken|ERROR: |runtime error|SUMMARY" "$build/$t.log" | head -5 >&2 || true
    echo "FAIL: $t found a fault; input kept in $(ls -d "$findings"/* 2>/dev/null | head -1)," \
         "log in $build/$t.log; replay: $build/fuzz/$t <input>" >&2
    failed+=("$t")
  else
    grep -E "stat::(number_of_executed_units|average_exec_per_sec)" "$build/$t.log" | sed "s/^/   /" || true
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "Fuzzing found faults in: ${failed[*]}" >&2
  exit 1
fi
echo "Fuzzing: no findings in ${#targets[@]} targets."
