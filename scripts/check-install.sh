#!/usr/bin/env bash
# Installs a built tree into a scratch DESTDIR and checks what a Linux desktop will find there: the
# desktop entry and metainfo pass their validators, the icons and man page are in place, and the
# installed program answers --version, --help and an unknown option from outside the build folder
# without a window or a data folder.
#   scripts/check-install.sh BUILD_DIR
set -euo pipefail
build="$(cd "${1:?build folder}" && pwd)"
id="${LV_APP_ID:-org.lumbrevault.Lumbrevault}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0
passes=0
check() { # description, then a command that must succeed
  local what="$1"; shift
  if "$@" >"$scratch/out" 2>&1; then passes=$((passes + 1)); else
    failures=$((failures + 1)); echo "FAIL: $what"; sed 's/^/    /' "$scratch/out"; fi
}

root="$scratch/root"
DESTDIR="$root" cmake --install "$build" --prefix /usr >"$scratch/install.log"
share="$root/usr/share"
for file in "usr/bin/lumbrevault" "usr/share/applications/$id.desktop" "usr/share/metainfo/$id.metainfo.xml" \
    "usr/share/icons/hicolor/scalable/apps/$id.svg" "usr/share/man/man1/lumbrevault.1"; do
  check "installed: /$file" test -s "$root/$file"
done
for size in 48 128 256; do
  png="$share/icons/hicolor/${size}x${size}/apps/$id.png"
  check "a ${size} px PNG icon" python3 -c '
import struct, sys
data = open(sys.argv[1], "rb").read(24)
assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
width, height = struct.unpack(">II", data[16:24])
assert (width, height) == (int(sys.argv[2]),) * 2, f"{width} x {height}"' "$png" "$size"
done
check "desktop-file-validate" desktop-file-validate "$share/applications/$id.desktop"
check "appstreamcli validate" appstreamcli validate --no-net "$share/metainfo/$id.metainfo.xml"
check "the entry names the icon and the program" bash -c \
  'grep -qx "Icon=$1" "$2" && grep -qx "Exec=lumbrevault" "$2"' _ "$id" "$share/applications/$id.desktop"
check "the metainfo launches the entry" grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" \
  "$share/metainfo/$id.metainfo.xml"
if command -v groff >/dev/null; then
  check "the man page reads without warnings" bash -c '! groff -man -Tutf8 -ww -z "$1" 2>&1 | grep .' _ \
    "$root/usr/share/man/man1/lumbrevault.1"
fi

# The installed program, from / with a home and folders of its own and nothing of the build around.
home="$scratch/home"
mkdir -p "$home"
mkdir -m 700 "$home/runtime"
run() {
  (cd / && env -i PATH=/usr/bin:/bin HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
    XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" LANG=C.UTF-8 "$@")
}
export -f run
export home
program="$root/usr/bin/lumbrevault"
check "--version" bash -c 'out=$("$@" --version) && [[ "$out" =~ ^Lumbrevault\ [0-9]+\.[0-9]+\.[0-9]+\ \(.+\)$ ]]' _ \
  run "$program"
check "--help lists the options, Qt's own among them" bash -c '
  out=$("$@" --help) || exit 1
  for word in --verify-native-workflows --verify-free-workflows --paper-validation-root --version -platform; do
    grep -q -- "$word" <<<"$out" || { echo "missing $word"; exit 1; }
  done' _ run "$program"
check "an unknown option is refused with 2 and one line" bash -c '
  set +e; err=$("$@" --no-such-option 2>&1 >/dev/null); status=$?
  [ "$status" = 2 ] || { echo "status $status: $err"; exit 1; }
  [ "$(wc -l <<<"$err")" = 1 ] && grep -q -- "--no-such-option" <<<"$err" && grep -q -- "--help" <<<"$err"' _ \
  run QT_QPA_PLATFORM=offscreen "$program"
check "no data or settings folder was made" bash -c '! test -e "$1/data/Lumbrevault" && ! test -e "$1/config/Lumbrevault"' _ "$home"

echo "install_tree: $passes passed, $failures failed"
[ "$failures" = 0 ]
