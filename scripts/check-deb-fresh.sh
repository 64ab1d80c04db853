#!/usr/bin/env bash
# Installs the built package on a fresh, minimal Debian 12 root (debootstrap, no build packages) with
# apt-get, and starts it there as a user would from the application menu: gtk-launch of the desktop
# entry on a virtual display. Needs root and Debian's package mirror; takes several minutes.
#   scripts/check-deb-fresh.sh [PACKAGE.deb]   (default: build-package/lumbrevault_*_amd64.deb)
set -euo pipefail
cd "$(dirname "$0")/.."
deb="$(realpath "${1:-$(ls build-package/lumbrevault_*_amd64.deb)}")"
id=org.lumbrevault.Lumbrevault
command -v debootstrap >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends debootstrap
root="$(mktemp -d /var/tmp/lv-fresh-XXXXXX)"
chmod 755 "$root" # the root folder of a system: the user the check starts the program as must enter it
cleanup() {
  umount -l "$root/proc" 2>/dev/null || true
  umount -l "$root/dev" 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT
mirror="$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)"
debootstrap --variant=minbase bookworm "$root" "${mirror:-http://deb.debian.org/debian}" >"$root.debootstrap.log" 2>&1 ||
  { tail -n 20 "$root.debootstrap.log"; exit 1; }
rm -f "$root.debootstrap.log"
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/tmp/"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }
in_root apt-get update -q >/dev/null
# The package and what a desktop session brings along: a display for the check and gtk-launch.
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "/tmp/$(basename "$deb")" xvfb xauth libgtk-3-bin \
  >"$root/tmp/install.log" 2>&1 || { tail -n 30 "$root/tmp/install.log"; exit 1; }
for build_package in cmake g++ qt6-base-dev; do
  if in_root dpkg-query -W -f='${Status}' "$build_package" 2>/dev/null | grep -q 'install ok installed'; then
    echo "FAIL: $build_package came with the package" >&2
    exit 1
  fi
done
in_root lumbrevault --version
in_root useradd -m walker
# Started from the menu's entry, as the user; still running after a while means it got past start-up.
chroot "$root" su - walker -c "export QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu; \
  dbus-run-session -- xvfb-run -a -s '-screen 0 1280x800x24' sh -c 'gtk-launch $id; sleep 20; \
  pgrep -x lumbrevault >/dev/null && echo started from the menu || echo NOT RUNNING'" | tee "$root/tmp/start.log"
grep -q '^started from the menu$' "$root/tmp/start.log"
echo "Installed $(basename "$deb") on a fresh Debian 12 root and started it from its desktop entry."
