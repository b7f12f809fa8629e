# Sourced by the screenshot scripts. Outside the virtual display: screenshot_folder BUILD copies
# BUILD's application folder to a fresh WORK on the demo network (removed at exit); OUT is docs/
# unless set. Inside it: start_window starts the utility in WORK, waits for its window (wid, app)
# and moves it to the corner; leave_upgrade_prompt waits for the first discovery and cancels the
# prompt the demo network's device with older firmware brings up.
screenshot_folder() {
  WORK=$(mktemp -d)
  # The utility may still be writing its last files as it ends.
  trap 'rm -rf "$WORK" 2>/dev/null || { sleep 1; rm -rf "$WORK"; } || true' EXIT
  cp -r "$1/app/." "$WORK/"
  "$WORK/resources/plcsim" --network "$WORK/resources/plcsim.json" demo
  OUT=${OUT:-$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)}
  export WORK OUT
}

start_window() {
  cd "$WORK"
  QT_QPA_PLATFORM=xcb ./zeph60-config &
  app=$!
  wid=""
  for _ in $(seq 50); do
    wid=$(xdotool search --name "^Quelvan ZEPH60 Configuration Utility$" 2>/dev/null | head -1) && [ -n "$wid" ] && break
    sleep 0.2
  done
  xdotool windowmove "$wid" 0 0
}

leave_upgrade_prompt() {
  sleep 5
  xdotool key Escape
  sleep 1
}
