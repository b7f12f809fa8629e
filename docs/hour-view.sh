#!/usr/bin/env bash
# Takes the screenshot of the Link history window's By hour view: a week of real passes over the
# demo network (an evening sag on one link, an hour unplugged in the morning), then the window
# opened from the Main page's list with Enter and its By hour tab (Alt+B). Needs xvfb, xdotool and
# imagemagick; run after a build. Also prints zeph60ctl rates --by-hour on the same store.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build}
. "$repo/docs/screenshot-common.sh"
screenshot_folder "$build"
"$build/bench/link_history_demo" "$WORK" --passes "${PASSES:-5040}"
(cd "$WORK" && ./zeph60ctl rates 00B052A1C002 --by-hour)
export REPO=$repo
xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
set -eu
. "$REPO/docs/screenshot-common.sh"
start_window
leave_upgrade_prompt
xdotool mousemove --window "$wid" "${ROW_X:-280}" "${ROW_Y:-201}" click 1
sleep 0.5
xdotool key Return
sleep 2
hist=$(xdotool search --name "^Link history$" | tail -1)
xdotool windowmove "$hist" 0 0
sleep 1
xdotool mousemove --window "$hist" 250 21 click 1
sleep 0.5
xdotool key Home Return
sleep 1
xdotool key alt+b
sleep 1.5
xdotool mousemove --window "$hist" "${HOVER_X:-560}" "${HOVER_Y:-300}"
sleep 1
# Off the grid again: the cell stays named below it, without the tooltip over the picture.
xdotool mousemove --window "$hist" 600 540
sleep 1
import -window "$hist" "$OUT/link-history-by-hour.png"
kill $app
wait $app 2>/dev/null || true
'
