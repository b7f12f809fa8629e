#!/usr/bin/env bash
# Takes the Link history screenshot: a day of real passes over the demo network (the links' rates
# changed through the plcsim control command between them), then the window opened from the Main
# page's list with Enter. Needs xvfb, xdotool and imagemagick; run after a build.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build}
. "$repo/docs/screenshot-common.sh"
screenshot_folder "$build"
# One look at the demo network as it is names its devices as everywhere else (the names follow
# the list's order, which the passes' changing rates would upset); only the names are kept.
(cd "$WORK" && ZEPH60_LOCK_DIR="$WORK" ./zeph60ctl list > /dev/null && rm -f rates.sqlite)
"$build/bench/link_history_demo" "$WORK" --passes 720
# The deepest point of the evening dip (20:30) on the 24-hour plot, whose area runs from x 91 to 859.
ago=$(( ( $(date +%-H) * 60 + $(date +%-M) - 20 * 60 - 30 + 1440 ) % 1440 ))
export HOVER_X=${HOVER_X:-$(( 859 - ago * 768 / 1440 ))}
export REPO=$repo
xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
set -eu
. "$REPO/docs/screenshot-common.sh"
start_window
leave_upgrade_prompt
# The row of 00B052A1C002 (the last one), on its location cell; Enter opens its history.
xdotool mousemove --window "$wid" "${ROW_X:-280}" "${ROW_Y:-201}" click 1
sleep 0.5
xdotool key Return
sleep 2
hist=$(xdotool search --name "^Link history$" | tail -1)
xdotool windowmove "$hist" 0 0
sleep 1
# The first device of the list (00B052A1C002), then the mouse on the evening dip.
xdotool mousemove --window "$hist" 250 21 click 1
sleep 0.5
xdotool key Home Return
sleep 1
xdotool mousemove --window "$hist" "${HOVER_X:-300}" "${HOVER_Y:-250}"
sleep 1.5
import -window "$hist" "$OUT/link-history.png"
kill $app
wait $app 2>/dev/null || true
'
