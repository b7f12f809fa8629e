#!/usr/bin/env bash
# Takes the screenshot of the network map comparing two snapshots: "Take snapshot..." on the demo
# network, the TV adapter (00B052A1C004) moved to another socket with the plcsim control command,
# a second snapshot, then "Compare with..." the first. Needs xvfb, xdotool and imagemagick; run
# after a build. Also prints zeph60ctl snapshot list and diff on the same store.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build}
. "$repo/docs/screenshot-common.sh"
screenshot_folder "$build"
export REPO=$repo
xvfb-run -a -s "-screen 0 1280x1000x24" bash -c '
set -eu
. "$REPO/docs/screenshot-common.sh"
start_window
leave_upgrade_prompt
xdotool mousemove --window "$wid" 300 260 click 1; xdotool key ctrl+m; sleep 2
map=$(xdotool search --name "^Network map$" | head -1)
xdotool windowmove "$map" 0 0; sleep 1
[ -n "${STEP_SHOT:-}" ] && import -window "$map" "$OUT/map-step.png"
snapshot() {
  xdotool mousemove --window "$map" "${SNAP_X:-975}" "${SNAP_Y:-21}" click 1; sleep 1.5
  xdotool key ctrl+a; xdotool type --delay 20 "$1"; xdotool key Return; sleep 4
}
snapshot "TV adapter behind the sofa"
plc() { "$WORK/resources/plcsim" --network "$WORK/resources/plcsim.json" "$@" >/dev/null; }
plc link 00B052A1C001 00B052A1C004 124 117
plc unlink 00B052A1C003 00B052A1C004
plc link 00B052A1C002 00B052A1C004 92 85
plc link 00B052A1C001 00B052A1C002 150 141
snapshot "TV adapter by the window"
xdotool mousemove --window "$map" "${COMPARE_X:-1085}" "${COMPARE_Y:-21}" click 1; sleep 1.5
xdotool key Down Return; sleep 2
# Room for the map above the table, then Fit.
xdotool windowsize "$map" 1150 990; sleep 1
xdotool mousemove --window "$map" "${FIT_X:-790}" "${FIT_Y:-21}" click 1; sleep 1
xdotool mousemove --window "$map" 10 985
sleep 1
import -window "$map" "$OUT/network-map-compare.png"
kill $app
wait $app 2>/dev/null || true
'
cd "$WORK"
./zeph60ctl snapshot list
./zeph60ctl snapshot diff "TV adapter behind the sofa" "TV adapter by the window"
