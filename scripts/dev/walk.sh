#!/usr/bin/env bash
# Starts the built program under Xvfb against the recorded answers, for a walk by hand.
#   scripts/dev/walk.sh DISPLAY_NUMBER [WIDTHxHEIGHT] [-- program arguments]
# Needs a built build/app/main/lumbrevault (or LV_BUILD). Creates, once, a local CA trusted on
# this machine only and a localhost certificate, starts the fixture server on LV_FIXTURE_PORT
# (default 8443, one server serves every walk), and a fresh data and config folder under
# /tmp/lv-walk-DISPLAY unless LV_WALK_KEEP=1. Screenshots: DISPLAY=:N import -window root shot.png
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${LV_BUILD:-$root/build}"
display="${1:?display number}"; shift
size="1180x760"
if [ $# -gt 0 ] && [[ "$1" =~ ^[0-9]+x[0-9]+$ ]]; then size="$1"; shift; fi
[ "${1:-}" = "--" ] && shift
port="${LV_FIXTURE_PORT:-8443}"
pki=/tmp/lv-walk-pki
if [ ! -f "$pki/localhost.pem" ]; then
  mkdir -p "$pki"
  openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=Lumbrevault walk CA" \
    -keyout "$pki/ca.key" -out "$pki/ca.pem" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout "$pki/localhost.key" -out "$pki/localhost.csr" 2>/dev/null
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' > "$pki/ext.cnf"
  openssl x509 -req -in "$pki/localhost.csr" -CA "$pki/ca.pem" -CAkey "$pki/ca.key" -CAcreateserial \
    -days 30 -extfile "$pki/ext.cnf" -out "$pki/localhost.pem" 2>/dev/null
  cp "$pki/ca.pem" /usr/local/share/ca-certificates/lumbrevault-walk-ca.crt
  update-ca-certificates >/dev/null
fi
if ! (exec 3<>/dev/tcp/127.0.0.1/"$port") 2>/dev/null; then
  LV_FIXTURE_PORT="$port" nohup python3 "$here/fixture-server.py" "$pki/localhost.pem" "$pki/localhost.key" \
    >/tmp/lv-walk-fixture-server.log 2>&1 &
  sleep 0.5
fi
scratch="/tmp/lv-walk-$display"
if [ "${LV_WALK_KEEP:-0}" != 1 ]; then rm -rf "$scratch"; fi
mkdir -p "$scratch/data" "$scratch/config/Lumbrevault" "$scratch/home" "$scratch/cache"
defaults="$scratch/config/Lumbrevault/defaults.json"
if [ ! -f "$defaults" ]; then
  "$here/fixture-defaults.sh" "$port" > "$defaults"
fi
if ! pgrep -f "Xvfb :$display " >/dev/null; then
  Xvfb ":$display" -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
  sleep 0.5
fi
export DISPLAY=":$display" HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache"
export QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu"
echo "walk: DISPLAY=:$display data=$scratch/data log=$scratch/app.log"
# A keyring of the walk's own home, unlocked, so keys can be saved in Settings and read after a restart.
exec dbus-run-session -- bash -c 'eval "$(printf walk | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
  export GNOME_KEYRING_CONTROL; exec "$0" "$@"' "$build/app/main/lumbrevault" "$@" >"$scratch/app.log" 2>&1
