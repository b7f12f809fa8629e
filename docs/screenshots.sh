#!/usr/bin/env bash
# Takes the README's screenshots: the utility on the demo network under a virtual display.
# Needs xvfb, xdotool and imagemagick; run from the repository after a build (./run.sh or ./test.sh).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build}
. "$repo/docs/screenshot-common.sh"
screenshot_folder "$build"
"$WORK/resources/plcsim" --network "$WORK/resources/plcsim.json" net upload.serveMs=20000
export REPO=$repo
xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
set -eu
. "$REPO/docs/screenshot-common.sh"
start_window
shot() { sleep "${2:-1}"; import -window "$wid" "$OUT/$1.png"; }
click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; }
leave_upgrade_prompt
shot main 1
# The network map: Ctrl+M on the Main page (a click on the empty part of the list gives it the keyboard);
# moved off the screen afterwards so clicks reach the pages.
click 300 260; xdotool key ctrl+m; sleep 2
map=$(xdotool search --name "^Network map$" | head -1)
xdotool windowmove "$map" 0 0; sleep 1
import -window "$map" "$OUT/network-map.png"
xdotool windowmove "$map" 1300 0
click 100 24; shot security
click 162 24; shot qos
click 233 24; shot diagnostics
click 310 24; shot about
click 37 24; sleep 1
# Firmware Upgrade, then Upgrade in the dialog; the shot is taken while the image is served.
click "${FW_BUTTON_X:-250}" "${FW_BUTTON_Y:-304}"; sleep 1
dlg=$(xdotool search --name "Firmware Upgrade" | tail -1)
xdotool mousemove --window "$dlg" "${UPGRADE_X:-455}" "${UPGRADE_Y:-151}" click 1
sleep 12
import -window "$dlg" "$OUT/firmware-upgrade.png"
kill $app
'
