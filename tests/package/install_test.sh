#!/usr/bin/env bash
# Unpacks the package into a throw-away root, runs its launcher offscreen on the stand-in tools
# for one discovery pass, and checks the run lived in a per-user folder and left the root alone.
# Usage: install_test.sh PACKAGE_DIR
set -euo pipefail
deb=$(ls "$1"/*.deb)
tmp=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

root=$tmp/root
dpkg -x "$deb" "$root"
snapshot() { (cd "$root" && find . -printf '%p %s %m %T@\n' | LC_ALL=C sort); }
snapshot >"$tmp/before"

# A lock of its own, so a copy of the utility running on this machine does not refuse the test.
export HOME=$tmp/home XDG_DATA_HOME=$tmp/home/data QT_QPA_PLATFORM=offscreen ZEPH60_LOCK_DIR=$tmp/lock
mkdir -p "$HOME" "$ZEPH60_LOCK_DIR"
cd "$HOME"
"$root/usr/bin/zeph60-config" >"$tmp/out.log" 2>&1 &
pid=$!
user=$XDG_DATA_HOME/zeph60-config

# The batch GET's answer shows the pass has reached the remote devices.
for _ in $(seq 300); do
  [ -e "$user/Rsp0.tmp" ] && break
  kill -0 "$pid" 2>/dev/null || { cat "$tmp/out.log" >&2; fail "the program ended before discovery"; }
  sleep 0.1
done
[ -e "$user/Rsp0.tmp" ] || fail "no discovery pass within 30 s"
sleep 1.5
kill -TERM "$pid"
for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the program did not stop on SIGTERM"
wait "$pid" || fail "the program exited with $?"
pid=

# The history of the pass is in the per-user folder: the header and one record per device.
size=$(stat -c %s "$user/devices.dat") || fail "no devices.dat in $user"
records=$(( (size - 436) / 212 ))
[ $(( 436 + 212 * records )) -eq "$size" ] || fail "devices.dat has $size bytes"
[ "$records" -ge 2 ] || fail "devices.dat holds $records devices, the demo network has more"
[ -x "$user/resources/ihcp_client.exe" ] || fail "the tools were not copied to $user"

# The command-line launcher works on the same per-user folder and knows the same devices.
"$root/usr/bin/zeph60ctl" history --json >"$tmp/history.json" 2>"$tmp/ctl.log" || { cat "$tmp/ctl.log" >&2; fail "zeph60ctl history exited with $?"; }
listed=$(grep -o '"mac"' "$tmp/history.json" | wc -l)
[ "$listed" -eq "$records" ] || fail "zeph60ctl lists $listed devices of the $records in devices.dat"

snapshot >"$tmp/after"
diff "$tmp/before" "$tmp/after" >&2 || fail "the run changed the install root"
[ -z "$(find "$HOME" -mindepth 1 -maxdepth 1 ! -name data)" ] || fail "files outside the per-user folder: $(ls -A "$HOME")"
echo "ok: $records devices in $user/devices.dat, install root unchanged"
