#!/usr/bin/env bash
# Takes the README's screenshot of the wait box: a Scan whose tool never ends, on the demo network
# under a virtual display. Needs xvfb, xdotool and imagemagick; run after a build.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build}
. "$repo/docs/screenshot-common.sh"
screenshot_folder "$build"
export REPO=$repo
xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
set -eu
. "$REPO/docs/screenshot-common.sh"
start_window
leave_upgrade_prompt
./resources/plcsim --network resources/plcsim.json net hang=ihcp_client.exe
xdotool mousemove --window "$wid" "${SCAN_X:-637}" "${SCAN_Y:-304}" click 1
sleep 5
import -window root -crop 700x582+0+0 "$OUT/wait-box.png"
kill $app
'
