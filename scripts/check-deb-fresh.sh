#!/usr/bin/env bash
# Installs the built package on a fresh, minimal Debian 12 root (debootstrap, no build packages) with
# apt-get, and starts it there as a user would from the application menu: gtk-launch of the desktop
# entry on a virtual display. The program runs in a network namespace of its own with only loopback,
# where the recorded answers are served, and passes when that root's own process has mapped its window
# and drawn its chart page. Needs root and Debian's package mirror; takes several minutes.
#   scripts/check-deb-fresh.sh [PACKAGE.deb]   (default: build-package/lumbrevault_*_amd64.deb)
set -euo pipefail
cd "$(dirname "$0")/.."
deb="$(realpath "${1:-$(ls build-package/lumbrevault_*_amd64.deb | tail -n 1)}")"
id=org.lumbrevault.Lumbrevault
port=8443
display=99
command -v debootstrap >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends debootstrap
root="$(mktemp -d /var/tmp/lv-fresh-XXXXXX)"
chmod 755 "$root" # the root folder of a system: the user the check starts the program as must enter it
scratch="$(mktemp -d)"
# Only the processes this check started: those whose root folder is the fresh root.
root_processes() {
  local proc
  for proc in /proc/[0-9]*; do
    [ "$(readlink "$proc/root" 2>/dev/null)" = "$root" ] && echo "${proc#/proc/}"
  done
  return 0
}
cleanup() {
  local pid
  for pid in $(root_processes); do kill "$pid" 2>/dev/null || true; done
  sleep 1
  for pid in $(root_processes); do kill -9 "$pid" 2>/dev/null || true; done
  umount -l "$root/var/cache/apt/archives" 2>/dev/null || true
  umount -l "$root/proc" 2>/dev/null || true
  umount -R -l "$root/dev" 2>/dev/null || true
  rm -rf "$root" "$scratch"
}
trap cleanup EXIT
mirror="$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)"
# The downloaded packages are kept between runs (here and for apt below); the root is made anew each time.
mkdir -p /var/cache/lv-fresh-debootstrap
debootstrap --variant=minbase --cache-dir=/var/cache/lv-fresh-debootstrap bookworm "$root" \
  "${mirror:-http://deb.debian.org/debian}" >"$scratch/debootstrap.log" 2>&1 ||
  { tail -n 20 "$scratch/debootstrap.log"; exit 1; }
mount -t proc proc "$root/proc"
mkdir -p /var/cache/lv-fresh-apt/partial
mount --bind /var/cache/lv-fresh-apt "$root/var/cache/apt/archives"
mount --rbind /dev "$root/dev" # with /dev/shm, which the web chart's renderer needs
cp "$deb" "$root/tmp/"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }
in_root apt-get update -q >/dev/null
# The package with what it recommends, and what a desktop session brings along: a display, gtk-launch,
# and the X tools the check asks about the window with.
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "/tmp/$(basename "$deb")" xvfb xauth libgtk-3-bin \
  x11-utils procps >"$scratch/install.log" 2>&1 || { tail -n 30 "$scratch/install.log"; exit 1; }
echo "$(grep -c '^Setting up ' "$scratch/install.log") packages set up, among them:" \
  "$(grep -o '^Setting up \(lumbrevault\|gnome-keyring\|dbus-user-session\|libqt6webenginecore6\)[^ ]*' "$scratch/install.log" |
     sed 's/^Setting up //' | paste -sd ' ')"
for build_package in cmake g++ qt6-base-dev; do
  if in_root dpkg-query -W -f='${Status}' "$build_package" 2>/dev/null | grep -q 'install ok installed'; then
    echo "FAIL: $build_package came with the package" >&2
    exit 1
  fi
done
in_root lumbrevault --version
# From here on the root reaches no name server and no network but its own loopback.
rm -f "$root/etc/resolv.conf"

# The recorded answers over HTTPS on loopback, with a certificate authority the root alone trusts.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Lumbrevault fresh-root check CA" \
  -keyout "$scratch/ca.key" -out "$scratch/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout "$scratch/localhost.key" \
  -out "$scratch/localhost.csr" 2>/dev/null
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >"$scratch/ext.cnf"
openssl x509 -req -in "$scratch/localhost.csr" -CA "$scratch/ca.pem" -CAkey "$scratch/ca.key" -CAcreateserial \
  -days 2 -extfile "$scratch/ext.cnf" -out "$scratch/localhost.pem" 2>/dev/null
cp "$scratch/ca.pem" "$root/usr/local/share/ca-certificates/lv-fresh-check.crt"
in_root update-ca-certificates >/dev/null
in_root useradd -m walker
mkdir -p "$root/home/walker/.config/Lumbrevault"
scripts/dev/fixture-defaults.sh "$port" >"$root/home/walker/.config/Lumbrevault/defaults.json"
in_root sh -c 'chown -R walker:walker ~walker/.config'

# Inside a network namespace of its own: loopback, the answers, the display and the program started
# from the menu's entry as the user. The check waits for that root's own process to map its window
# and draw its chart page.
export root id port display scratch
export -f root_processes
unshare --net bash -euo pipefail -c '
  ip link set lo up
  LV_FIXTURE_PORT=$port python3 scripts/dev/fixture-server.py "$scratch/localhost.pem" "$scratch/localhost.key" \
    >"$scratch/fixtures.log" 2>&1 &
  chroot "$root" Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
  for _ in $(seq 1 100); do
    (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null && [ -S "$root/tmp/.X11-unix/X$display" ] && break
    sleep 0.1
  done
  chroot "$root" su - walker -c "export DISPLAY=:$display QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu LUMBREVAULT_TRACE_STARTUP=1; \
    exec dbus-run-session -- sh -c \"gtk-launch $id >/tmp/lv-app.log 2>&1; sleep 600\"" &
  x() { chroot "$root" env DISPLAY=":$display" "$@"; }
  for _ in $(seq 1 180); do
    sleep 1
    pid=""
    for candidate in $(root_processes); do
      [ "$(cat "/proc/$candidate/comm" 2>/dev/null)" = lumbrevault ] && pid=$candidate
    done
    [ -n "$pid" ] || continue
    mapped=""
    for window in $(x xwininfo -root -children | sed -n "s/^ *\(0x[0-9a-f]*\) .*/\1/p"); do
      x xprop -id "$window" _NET_WM_PID | grep -q "= $pid\$" || continue
      x xwininfo -id "$window" | grep -q "Map State: IsViewable" && mapped=$window
    done
    if [ -n "$mapped" ] && grep -q "startup: chart drawn" "$root/tmp/lv-app.log"; then
      echo "process $pid of the fresh root mapped window $mapped ($(x xprop -id "$mapped" WM_CLASS | sed "s/.*= //")) and drew its chart page"
      exit 0
    fi
  done
  echo "FAIL: no mapped window with a drawn chart page from the fresh root; the program said:" >&2
  tail -n 30 "$root/tmp/lv-app.log" >&2 || true
  exit 1
'
echo "Installed $(basename "$deb") on a fresh Debian 12 root and started it from its desktop entry."
