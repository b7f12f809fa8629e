#!/usr/bin/env bash
# Checks the product for Windows with Debian's MinGW-w64 cross compiler and Wine:
#  1. every translation unit of the core, the widget library, both programs and the stand-ins in
#     the build's compile_commands.json compiles for Windows (syntax only: no Debian package ships
#     Qt or libpcap built for Windows, so the product cannot be linked here). Qt's own headers are
#     used with Qt's win32-g++ mkspec, so Q_OS_WIN is set; moc's output comes from the build.
#  2. the stand-in tools (standard library only) are built for Windows, and under Wine
#     MACDiscover.exe, a GET, a POST and a firmware upload run against the demo network; their
#     answer files must equal those of the Linux build's tools.
# Any file that does not compile fails the check.
#   scripts/windows-check.sh [BUILD_DIR]      (default: build; configured and moc run if needed)
# WINDOWS_CHECK_JOBS sets the parallel compiles (default: the number of cores).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(realpath -m "${1:-build}")
jobs=${WINDOWS_CHECK_JOBS:-$(nproc)}
started=$(date +%s)

packages=(g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine64 python3)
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
cxx=x86_64-w64-mingw32-g++-posix
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)

[ -f "$build/compile_commands.json" ] || cmake -S . -B "$build" -G Ninja
[ -f "$build/app/resources/MACDiscover.exe" ] || cmake --build "$build" --target plcsim_tools

work=$(mktemp -d -t zeph60-windows-check.XXXXXX)
cleanup() {
  # Ends what is left in this check's own prefix only.
  if [ -d "$work/wineprefix" ]; then
    WINEPREFIX=$work/wineprefix timeout 20 "$wineserver" -k 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# --- 1. every translation unit, syntax only ------------------------------------------------------
# The product's compile commands: its sources and the generated files (moc, rcc) of its targets.
# The packet-capture headers: Debian's libpcap ones, alone, stand in for the Npcap SDK's (the same
# libpcap interface, Windows branches included).
mkdir -p "$work/pcap-include"
ln -s /usr/include/pcap "$work/pcap-include/pcap"
# Likewise Debian's mosquitto.h, alone, for the MQTT client library's Windows build.
ln -s /usr/include/mosquitto.h "$work/pcap-include/mosquitto.h"
python3 - "$build" "$root" "$work/commands" "$work/pcap-include" <<'EOF'
import json, os, re, shlex, sys
build, root, out, pcap = sys.argv[1:]
product = re.compile(r'(^|/)(zeph60core|zeph60ui|zeph60ui_resources[^/]*|zeph60pcap|zeph60-config|zeph60ctl|plcsim(_model|_macdiscover|_ihcp_client|_fwserver)?)\.dir/')
seen, lines, generated = set(), [], []
for e in json.load(open(os.path.join(build, 'compile_commands.json'))):
    args = e['arguments'] if 'arguments' in e else shlex.split(e['command'])
    target = args[args.index('-o') + 1] if '-o' in args else ''
    if not product.search(target):
        continue
    f = os.path.realpath(os.path.join(e['directory'], e['file']))
    # Windows: the win32-g++ mkspec, and the defines Qt's Windows build gives every target.
    cmd = ['-fsyntax-only', '-idirafter', pcap, '-DUNICODE', '-D_UNICODE', '-DWIN32', '-DWIN64', '-D_WIN64', '-DMINGW_HAS_SECURE_API=1']
    # The compiler, after the launcher if there is one.
    args = args[2:] if os.path.basename(args[0]) == 'ccache' else args[1:]
    skip = False
    for a in args:
        if skip:
            skip = False
        elif a in ('-o', '-MT', '-MF', '-MQ'):
            skip = True
        elif a in ('-c', '-MD', '-MMD', '-fPIC', '-fPIE', '-fno-omit-frame-pointer', '-g') or a.startswith('-fsanitize') or a == e['file'] or os.path.realpath(os.path.join(e['directory'], a)) == f:
            continue
        else:
            cmd.append(a.replace('/mkspecs/linux-g++', '/mkspecs/win32-g++'))
    cmd.append(f)
    seen.add(f)
    if not f.startswith(root + '/src/') and not f.startswith(root + '/tools/'):
        generated.append(os.path.relpath(f, build))
    lines.append(e['directory'] + '\t' + f + '\t' + ' '.join(shlex.quote(a) for a in cmd))
# A source file the build leaves out would go unchecked.
left = []
for top in ('src', 'tools/plcsim'):
    for d, _, names in os.walk(os.path.join(root, top)):
        left += [os.path.join(d, n) for n in names if n.endswith('.cpp') and os.path.join(d, n) not in seen]
if left:
    sys.exit('not in the build\'s compile commands: ' + ' '.join(sorted(left)))
open(out, 'w').write('\n'.join(lines) + '\n')
open(out + '.generated', 'w').write('\n'.join(generated) + '\n')
EOF
# moc and rcc first: the generated files the check compiles.
mapfile -t generated <"$work/commands.generated"
[ ${#generated[@]} -gt 0 ] && [ -n "${generated[0]}" ] && ninja -C "$build" "${generated[@]}" >/dev/null

mkdir -p "$work/syntax"
export cxx work
compile_one() {
  local dir file args log
  IFS=$'\t' read -r dir file args <<<"$1"
  log="$work/syntax/$(echo "$file" | tr '/' '_').log"
  if (cd "$dir" && eval "$cxx $args") >"$log" 2>&1; then
    # Warnings are shown (the build's -Werror, when it has it, makes them failures).
    cat "$log"
    rm -f "$log"
  else
    echo "FAIL $file" >>"$log"
  fi
}
export -f compile_one
tr '\n' '\0' <"$work/commands" | xargs -0 -P "$jobs" -I{} bash -c 'compile_one "$1"' _ {}
count=$(wc -l <"$work/commands")
failed=$(cat "$work"/syntax/*.log 2>/dev/null | grep -c '^FAIL ' || true)
if [ "$failed" -gt 0 ]; then
  cat "$work"/syntax/*.log | grep -E 'error|^FAIL ' | head -200
  echo
  # Reported again at the end; the stand-ins are still run, so one run shows every fault.
  summary=$(echo "Windows: $failed of $count translation units do not compile:"
    grep -h '^FAIL ' "$work"/syntax/*.log | sed "s|^FAIL $root/|  |" | sort)
  echo "$summary"
else
  echo "Windows: all $count translation units compile ($(( $(date +%s) - started )) s)"
fi

# --- 2. the stand-ins, built for Windows and run under Wine --------------------------------------
src=$root/tools/plcsim
mkdir -p "$work/obj" "$work/win/resources" "$work/linux/resources"
flags=(-std=c++20 -O1 -Wall -Wextra -Wpedantic -Wshadow -Wold-style-cast -Werror -I"$src"
  -I"$build/tools/plcsim/generated")
models=()
for f in "$src"/*.cpp; do
  case $f in *Main.cpp) ;; *) models+=("$f") ;; esac
done
printf '%s\n' "${models[@]}" | xargs -P "$jobs" -I{} sh -c \
  "$cxx ${flags[*]} -c {} -o $work/obj/\$(basename {} .cpp).o"
link() { "$cxx" "${flags[@]}" -static -o "$work/win/resources/$1" "$src/$2" "$work"/obj/*.o; }
link MACDiscover.exe MacDiscoverMain.cpp &
link ihcp_client.exe IhcpClientMain.cpp &
link winl2fwserver.exe FwServerMain.cpp &
link plcsim.exe PlcsimMain.cpp &
wait
echo "Windows: the stand-ins are built ($(( $(date +%s) - started )) s)"

export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
mkdir -p "$WINEPREFIX"
timeout 300 "$wine" wineboot --init >/dev/null 2>&1 || { echo "wineboot failed or hung"; exit 1; }

for tool in MACDiscover.exe ihcp_client.exe winl2fwserver.exe plcsim; do
  cp "$build/app/resources/$tool" "$work/linux/resources/"
done
# A firmware image with a ^Z, CR LF and NUL in it: text mode would read it short.
printf 'ZEPH60-IMAGE\nVERSION=windows-check 1.0\n\032\r\n\000tail\n' >"$work/image.bin"
for side in linux win; do
  cp "$root/resources/plcsim.json" "$work/$side/resources/plcsim.json"
  "$build/app/resources/plcsim" --network "$work/$side/resources/plcsim.json" net upload.serveMs=200 >/dev/null
  cp "$work/image.bin" "$work/$side/resources/image.bin"
  printf 'GET 00B052A1C004\n.PASSWORD=HomeMeshNet\n' >"$work/$side/get.cfg"
  printf 'POST 00B052A1C003\n.PASSWORD=HomeMeshNet\nSILENCE_WINDOW_MODE=Enabled\n' >"$work/$side/post.cfg"
  printf 'GET 00B052A1C003\n.PASSWORD=HomeMeshNet\nSILENCE_WINDOW_MODE\n' >"$work/$side/check.cfg"
  printf 'POST 00B052A1C001\n.PASSWORD=HomeMeshNet\nFLUP_L2_OK=Ok\n' >"$work/$side/flup.cfg"
done

# run SIDE FOLDER TOOL ARGS...: the side's tool in FOLDER, the Windows one under Wine; never longer
# than 60 s. MACDiscover.exe is started by its bare name from its own folder, the others by their
# full path, so both ways of finding the network file beside the tool are used.
run() {
  local side=$1 dir=$2 tool=$3 path
  shift 3
  path=$work/$side/resources/$tool
  [ "$tool" = MACDiscover.exe ] && path=./$tool
  if [ "$side" = linux ]; then
    (cd "$dir" && timeout 60 "$path" "$@")
  else
    [ "$tool" = MACDiscover.exe ] && path=$tool
    (cd "$dir" && timeout 60 "$wine" "$path" "$@")
  fi
}
for side in linux win; do
  app=$work/$side
  run "$side" "$app/resources" MACDiscover.exe 2>>"$app/errors" || true
  for request in get post check; do
    run "$side" "$app" ihcp_client.exe $request.cfg -i 0 -o $request.out 2>>"$app/errors" || true
  done
  # The server waits for the device to be told to fetch the image, which the POST then does.
  run "$side" "$app/resources" winl2fwserver.exe '"image.bin"' 0 2>>"$app/errors" &
  server=$!
  sleep 1
  run "$side" "$app" ihcp_client.exe flup.cfg -i 0 -o flup.out 2>>"$app/errors" || true
  wait $server || true
done

differ=0
# The Linux answers show the runs did what they should, so equal answers mean something.
expect() {
  grep -qx -- "$2" "$work/linux/$1" 2>/dev/null || { echo "the Linux tools' $1 lacks the line $2"; differ=1; }
}
expect resources/macdiscover.tmp 00B052A1C001
expect get.out 'VER=tallow_qz20r_9010_v2 s2_2_3_cvs'
expect check.out SILENCE_WINDOW_MODE=Enabled
expect resources/winl2fwserver.tmp 0
for answer in resources/macdiscover.tmp get.out post.out check.out flup.out resources/winl2fwserver.tmp; do
  if [ ! -f "$work/linux/$answer" ]; then
    echo "the Linux tools wrote no $answer"
    differ=1
  elif ! cmp -s "$work/linux/$answer" "$work/win/$answer"; then
    echo "Windows and Linux answers differ: $answer"
    diff <(cat -A "$work/linux/$answer") <(cat -A "$work/win/$answer" 2>&1) | head -20 || true
    differ=1
  fi
done
# A tool told to hang stays while the program that started it runs, and ends once that is gone: on
# Windows no process gets a new parent, so the tool waits on its starter itself. The starter here
# starts it as the utility does (no console: a console's end would end the tool anyway) and waits;
# once timeout has ended the starter, every process of the prefix must end.
cat >"$work/starter.cpp" <<'EOF'
#include <windows.h>
int main()
{
    wchar_t command[] = L"MACDiscover.exe";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
        return 1;
    // Ended early: the tool did not hang.
    return WaitForSingleObject(pi.hProcess, INFINITE) == WAIT_OBJECT_0 ? 2 : 3;
}
EOF
"$cxx" -O1 -static -o "$work/win/resources/starter.exe" "$work/starter.cpp"
python3 - "$work/win/resources/plcsim.json" <<'EOF'
import json, sys
network = json.load(open(sys.argv[1]))
network['hang'] = ['MACDiscover.exe']
json.dump(network, open(sys.argv[1], 'w'), indent=4)
EOF
rc=0
(cd "$work/win/resources" && timeout 6 "$wine" starter.exe) || rc=$?
if [ "$rc" -ne 124 ]; then
  echo "MACDiscover.exe told to hang did not stay while its starter ran (the starter's exit code: $rc)"
  differ=1
elif ! timeout 30 "$wineserver" -w; then
  echo "MACDiscover.exe told to hang did not end when its starter ended"
  differ=1
fi

if [ "$differ" -ne 0 ]; then
  echo "Linux tools said:"; cat "$work/linux/errors" 2>/dev/null || true
  echo "Windows tools said:"; cat "$work/win/errors" 2>/dev/null || true
else
  echo "Windows: the stand-ins under Wine answer as the Linux ones, and a hanging one ends with its starter ($(( $(date +%s) - started )) s)"
fi
if [ "$failed" -gt 0 ]; then
  echo "$summary"
fi
[ "$failed" -eq 0 ] && [ "$differ" -eq 0 ]
