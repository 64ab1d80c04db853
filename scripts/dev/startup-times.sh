#!/usr/bin/env bash
# Starts the built program under Xvfb with the start-up trace on and prints its phases, once per run.
#   scripts/dev/startup-times.sh DISPLAY_NUMBER [RUNS] [fresh|kept]
# "fresh" empties the data and config folders before every run; "kept" only before the first, so the
# later runs start with the data the earlier ones wrote. Origins point at no server: the runs are offline.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${LV_BUILD:-$root/build}"
display="${1:?display number}"
runs="${2:-3}"
mode="${3:-fresh}"
scratch="/tmp/lv-startup-$display"
rm -rf "$scratch"
if ! pgrep -f "Xvfb :$display " >/dev/null; then
  Xvfb ":$display" -screen 0 1180x760x24 -nolisten tcp >/dev/null 2>&1 &
  sleep 0.5
fi
export DISPLAY=":$display" QTWEBENGINE_DISABLE_SANDBOX=1 LUMBREVAULT_TRACE_STARTUP=1
for run in $(seq 1 "$runs"); do
  [ "$mode" = fresh ] && rm -rf "$scratch"
  mkdir -p "$scratch/data" "$scratch/config" "$scratch/home" "$scratch/cache"
  HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache" \
    dbus-run-session -- "$build/app/main/lumbrevault" >"$scratch/app.log" 2>&1 &
  session=$!
  # The last phase the start logs is the health probe; offline it fails at once.
  for _ in $(seq 1 200); do
    grep -q "startup: start: health probe" "$scratch/app.log" && break
    sleep 0.05
  done
  printf 'run %s: %s\n' "$run" "$(grep -o 'startup: .*' "$scratch/app.log" | sed 's/^startup: //' | paste -sd ';')"
  for child in $(pgrep -P "$session"); do kill "$child"; done
  wait "$session" 2>/dev/null || true
done
