#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those missing.
set -euo pipefail
packages=(qt6-base-dev libpcap-dev cmake ninja-build g++ libgtest-dev ccache pkg-config xvfb xauth
  libqt6sql6-sqlite qt6-charts-dev libqt6opengl6-dev qt6-svg-dev
  graphviz desktop-file-utils appstream lintian dpkg-dev file fakeroot)
# tests/readme runs the README's examples with it.
packages+=(python3)
# docs/screenshots.sh drives the window and grabs it.
packages+=(xdotool imagemagick)
# The zeph60ctl tests check its Prometheus export with promtool and read its CSV back with Python.
packages+=(prometheus python3)
# zeph60ctl mqtt, and its tests against a real broker (certificates made with openssl).
packages+=(libmosquitto-dev mosquitto mosquitto-clients openssl)
# The link watch's tests: a private session bus for notifications.
packages+=(dbus-daemon)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
