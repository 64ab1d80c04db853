#!/usr/bin/env bash
# Installs a built tree into a scratch DESTDIR and checks what a Linux desktop will find there: the
# desktop entry and metainfo pass their validators, the icons, man page, changelog and copyright file
# are in place as Debian keeps them, the installed program answers --version, --help, an unknown
# option, a bad paper-ledger folder and a start without a display from outside the build folder
# without a display, a window or a data folder, and the Debian
# package made from the tree passes lintian and upgrades the one of the build before.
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
    "usr/share/icons/hicolor/scalable/apps/$id.svg" "usr/share/man/man1/lumbrevault.1.gz" \
    "usr/share/doc/lumbrevault/copyright" "usr/share/doc/lumbrevault/changelog.gz"; do
  check "installed: /$file" test -s "$root/$file"
done
for size in 16 22 24 32 48 64 128 256 512; do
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
# gzip -9n: no file name and no time in the header (flags and mtime zero), as Debian's policy asks.
for gz in usr/share/man/man1/lumbrevault.1.gz usr/share/doc/lumbrevault/changelog.gz; do
  check "/$gz is compressed without a name or time" python3 -c '
import sys
head = open(sys.argv[1], "rb").read(10)
assert head[:3] == b"\x1f\x8b\x08", "not gzip"
assert head[3] == 0 and head[4:8] == bytes(4), f"flags {head[3]}, mtime {head[4:8].hex()}"
assert head[8] == 2, "not compressed at -9"' "$root/$gz"
done
if command -v groff >/dev/null; then
  check "the man page reads without warnings" bash -c '! zcat "$1" | groff -man -Tutf8 -ww -z 2>&1 | grep .' _ \
    "$root/usr/share/man/man1/lumbrevault.1.gz"
fi
check "the man page tells the environment, the cache and how to give Chromium its arguments" python3 -c '
import gzip, sys
page = gzip.open(sys.argv[1], "rt").read()
for text in (".SH ENVIRONMENT", ".SH SEE ALSO", "QT_QPA_PLATFORM", "QTWEBENGINE_CHROMIUM_FLAGS", "XDG_CACHE_HOME",
             "~/.cache/Lumbrevault/", r"\-\-webEngineArgs \-\-disable\-gpu"):
    assert text in page, "missing " + text' "$root/usr/share/man/man1/lumbrevault.1.gz"
check "the metainfo names its developer" grep -q "<developer_name>" "$share/metainfo/$id.metainfo.xml"
# Every npm package a resource file of the build embeds has its copyright, licence and text there.
copyright="$share/doc/lumbrevault/copyright"
check "the copyright file is machine-readable" grep -qx \
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" "$copyright"
mapfile -t bundled < <(grep -rhoE "node_modules/[^/<>\"]+/" "$build/app" --include='*.qrc' | sort -u | cut -d/ -f2)
check "the build embeds npm packages" test "${#bundled[@]}" -gt 0
for package in "${bundled[@]}"; do
  check "the copyright file covers $package" python3 -c '
import sys
stanzas = open(sys.argv[1], encoding="utf-8").read().split("\n\n")
mine = [s for s in stanzas if s.startswith(f"Files: node_modules/{sys.argv[2]}/*\n")]
assert len(mine) == 1, f"{len(mine)} stanzas"
fields = dict(line.split(": ", 1) for line in mine[0].splitlines() if not line.startswith(" "))
assert fields.get("Copyright") and fields.get("License"), fields
text = [l for l in mine[0].splitlines() if l.startswith(" ")]
assert text, "no licence text"' "$copyright" "$package"
done
check "the chart library's notice is carried" grep -q "TradingView Lightweight Charts" "$copyright"
# What is compiled in from header libraries, and what Lucide took from Feather, under their own MIT texts.
for library in "include/nlohmann/*:Niels Lohmann" "include/date/*:Howard Hinnant" \
    "node_modules/lucide-static/icons/*:Cole Bemis"; do
  check "the copyright file covers ${library%%:*}" python3 -c '
import sys
pattern, holder = sys.argv[2].split(":", 1)
stanzas = open(sys.argv[1], encoding="utf-8").read().split("\n\n")
mine = [s for s in stanzas if s.startswith("Files: " + pattern + "\n")]
assert len(mine) == 1, f"{len(mine)} stanzas"
assert holder in mine[0], "no " + holder
assert "\nLicense: MIT\n" in mine[0] and "Permission is hereby granted" in mine[0], "not the MIT text"' \
    "$copyright" "$library"
done
check "the metainfo and the copyright file name the program's licence alike" python3 -c '
import re, sys
metainfo = open(sys.argv[1], encoding="utf-8").read()
named = re.search(r"<project_license>([^<]+)</project_license>", metainfo).group(1)
first = open(sys.argv[2], encoding="utf-8").read().split("\n\n")[1]
assert first.startswith("Files: *\n"), first
assert "\nLicense: " + named + "\n" in first, f"metainfo {named}, copyright: {first[:200]}"' \
  "$share/metainfo/$id.metainfo.xml" "$copyright"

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
version="$(cat "$build/generated/version.txt")"
export version
# The build says which it is: ".hardened" after the build number exactly when Debian's hardening flags
# made it, which the program shows in full RELRO with immediate binding.
check "the version marks a hardened build, and only that" bash -c '
  marked=no; [[ "$1" == *.hardened ]] && marked=yes
  hardened=no; grep -qx "LV_DEBIAN_HARDENING:BOOL=ON" "$2/CMakeCache.txt" && hardened=yes
  bound=no; readelf -d "$3" | grep -qE "BIND_NOW|FLAGS.*NOW" && bound=yes
  [ "$marked" = "$hardened" ] && [ "$bound" = "$hardened" ] ||
    { echo "version $1, hardening option $hardened, immediate binding $bound"; exit 1; }' _ "$version" "$build" \
  "$root/usr/bin/lumbrevault"
check "a plain and a hardened build of one commit have versions apt tells apart" bash -c '
  for flavour in "" hardened; do
    cmake -DSOURCE_DIR="$1" -DRELEASE=0.1.0 -DBUILD_NUMBER=745 -DREVISION=abc -DFLAVOUR=$flavour -DMAINTAINER=m \
      -DHEADER="$2/h-$flavour" -DVERSION_FILE="$2/v-$flavour" -DCHANGELOG="$2/c-$flavour" -P "$1/cmake/BuildStamp.cmake"
  done
  plain=$(cat "$2/v-") hardened=$(cat "$2/v-hardened")
  [ "$plain" = "0.1.0+745" ] && [ "$hardened" = "0.1.0+745.hardened" ] || { echo "$plain / $hardened"; exit 1; }
  dpkg --compare-versions "$hardened" gt "$plain" || { echo "$hardened is not newer than $plain"; exit 1; }
  grep -q "kBuildNumber = \"745.hardened\"" "$2/h-hardened" || { cat "$2/h-hardened"; exit 1; }' _ \
  "$(cd "$(dirname "$0")/.." && pwd)" "$scratch"
check "--version prints the package's version, build number included" bash -c '
  out=$("$@" --version) && [ "$out" = "lumbrevault $version" ] &&
    [[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+\+[0-9]+(\.hardened)?$ ]] ||
    { echo "said \"$out\", the build is $version"; exit 1; }' _ run "$program"
check "--help lists the program's options, --help-all Qt's as well" bash -c '
  help=$("$@" --help) && all=$("$@" --help-all) || exit 1
  for word in --verify-native-workflows --verify-free-workflows --paper-validation-root --webEngineArgs --version; do
    grep -q -- "$word" <<<"$help" || { echo "--help lacks $word"; exit 1; }
  done
  ! grep -q -- "-platform" <<<"$help" || { echo "--help lists Qt options"; exit 1; }
  grep -q -- "-platform" <<<"$all" || { echo "--help-all lacks Qt options"; exit 1; }' _ run "$program"
# No display and no platform chosen: a console, a script, an ssh session.
check "an unknown option is refused with 2 and one line, without a display" bash -c '
  set +e; err=$("$@" --no-such-option 2>&1 >/dev/null); status=$?
  [ "$status" = 2 ] || { echo "status $status: $err"; exit 1; }
  [ "$(wc -l <<<"$err")" = 1 ] && grep -q -- "--no-such-option" <<<"$err" && grep -q -- "--help" <<<"$err"' _ \
  run "$program"
check "a start without a display says so in one line and fails, without Qt's abort" bash -c '
  set +e; err=$("$@" 2>&1 >/dev/null); status=$?
  [ "$status" != 0 ] && [ "$status" -lt 128 ] || { echo "status $status: $err"; exit 1; }
  [ "$err" = "lumbrevault: no display: set DISPLAY or WAYLAND_DISPLAY" ] || { echo "said: $err"; exit 1; }' _ \
  run "$program"
for folder in "" "ledger"; do
  check "--paper-validation-root '$folder' is refused with 2 and one line, without a display" bash -c '
    set +e; err=$("$@" 2>&1 >/dev/null); status=$?
    [ "$status" = 2 ] || { echo "status $status: $err"; exit 1; }
    [ "$(wc -l <<<"$err")" = 1 ] && grep -q -- "--paper-validation-root" <<<"$err"' _ \
    run "$program" --paper-validation-root "$folder"
done
check "no data or settings folder was made" bash -c '! test -e "$1/data/Lumbrevault" && ! test -e "$1/config/Lumbrevault"' _ "$home"


# The Debian package of this tree: lintian finds no error or warning, and it upgrades the package of
# the build before it (the same package, one build number lower) where apt and dpkg compare versions.
if command -v lintian >/dev/null && command -v cpack >/dev/null; then
  (cd "$scratch" && cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1) ||
    { failures=$((failures + 1)); echo "FAIL: cpack"; tail -n 20 "$scratch/cpack.log"; }
  deb="$(ls "$scratch"/package/lumbrevault_*.deb 2>/dev/null | head -n 1)"
  check "the package is named for its version" test "$deb" = "$scratch/package/lumbrevault_${version}_amd64.deb"
  check "lintian --pedantic finds no error or warning" bash -c '
    lintian --pedantic --fail-on error,warning --tag-display-limit 0 "$1" | tee /dev/stderr | (! grep -E "^[EW]: ")' \
    _ "$deb"
  check "its control fields: the version, only hard needs in Depends" bash -c '
    [ "$(dpkg-deb -f "$1" Version)" = "$version" ] || { echo "Version $(dpkg-deb -f "$1" Version)"; exit 1; }
    depends=$(dpkg-deb -f "$1" Depends); recommends=$(dpkg-deb -f "$1" Recommends)
    for soft in gnome-keyring keepassxc dbus-user-session dbus-x11; do
      ! grep -q -- "$soft" <<<"$depends" || { echo "Depends has $soft: $depends"; exit 1; }
    done
    # The web engine helper comes once, from the libraries own shlibs, not named again by hand.
    [ "$(grep -o "libqt6webenginecore6-bin" <<<"$depends" | wc -l)" -le 1 ] || { echo "Depends: $depends"; exit 1; }
    grep -q "gnome-keyring | keepassxc" <<<"$recommends" && grep -q "dbus-user-session | dbus-x11" <<<"$recommends" ||
      { echo "Recommends: $recommends"; exit 1; }
    grep -q libqt6webenginewidgets6 <<<"$depends" || { echo "Depends: $depends"; exit 1; }' _ "$deb"
  # The build before: the same files, the build number one lower.
  number="${version##*+}"
  earlier="${version%+*}+$((${number%%.*} - 1))${number#"${number%%.*}"}"
  dpkg-deb -R "$deb" "$scratch/earlier"
  sed -i "s/^Version: .*/Version: $earlier/" "$scratch/earlier/DEBIAN/control"
  dpkg-deb --root-owner-group -b "$scratch/earlier" "$scratch/earlier.deb" >/dev/null
  dpkg_root="$scratch/dpkg-root"
  mkdir -p "$dpkg_root/var/lib/dpkg/info" "$dpkg_root/var/lib/dpkg/updates" "$dpkg_root/var/lib/dpkg/triggers"
  touch "$dpkg_root/var/lib/dpkg/status"
  check "the next build installs over the one before as an upgrade" bash -c '
    root="$1" earlier_deb="$2" earlier="$3" version="$4" deb="$5"
    dpkg --compare-versions "$earlier" lt "$version" || { echo "$earlier is not older than $version"; exit 1; }
    install() { dpkg --root="$root" --force-depends --force-not-root --log=/dev/null -i "$1"; }
    held() { dpkg-query --root="$root" -W -f="\${Version}" lumbrevault; }
    install "$earlier_deb" >/dev/null && [ "$(held)" = "$earlier" ] || { echo "the earlier build did not install"; exit 1; }
    install "$deb" | grep -qF "Unpacking lumbrevault ($version) over ($earlier)" || { echo "not unpacked over $earlier"; exit 1; }
    [ "$(held)" = "$version" ] || { echo "holds $(held)"; exit 1; }' \
    _ "$dpkg_root" "$scratch/earlier.deb" "$earlier" "$version" "$deb"
else
  failures=$((failures + 1))
  echo "FAIL: lintian and cpack are needed for the package checks (scripts/setup.sh installs them)"
fi

echo "install_tree: $passes passed, $failures failed"
[ "$failures" = 0 ]
