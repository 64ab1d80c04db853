#!/usr/bin/env bash
# A year of use on 2 cores: writes the heavy user's folder and an empty one (unless kept), times the
# real program's start to the home page under Xvfb on each, reads its resident memory after the start
# and after each sidebar screen is opened from the command palette, then runs the operations and the
# offscreen main window of bench_YearOfUse.
#   bench/year-of-use.sh DISPLAY_NUMBER [FRACTION=1] [RUNS=5]
# LV_BUILD: the build folder (default build-bench); LV_YEAR_FOLDER: where the folders go (default
# /tmp/lv-year); LV_YEAR_KEEP=1 keeps folders already written; LV_YEAR_CPUS: the CPUs (default 0,1).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${LV_BUILD:-$root/build-bench}"
display="${1:?display number}"
fraction="${2:-1}"
runs="${3:-5}"
folder="${LV_YEAR_FOLDER:-/tmp/lv-year}"
cpus="${LV_YEAR_CPUS:-0,1}"
bench="$build/bench/bench_YearOfUse"
program="$build/app/main/lumbrevault"

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'); load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "commit: $(git -C "$root" rev-parse --short HEAD); cpus: $cpus; fraction: $fraction"
if [ "${LV_YEAR_KEEP:-0}" != 1 ] || [ ! -d "$folder/year" ]; then
  mkdir -p "$folder"
  taskset -c "$cpus" "$bench" generate "$folder" "$fraction"
fi
du -sh "$folder/year/data/Lumbrevault" "$folder/year/data/Lumbrevault/intelligence" | sed 's/^/size: /'

if ! pgrep -f "Xvfb :$display " >/dev/null; then
  Xvfb ":$display" -screen 0 1180x760x24 -nolisten tcp >/dev/null 2>&1 &
  sleep 0.5
fi
export DISPLAY=":$display" QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu"
export LUMBREVAULT_TRACE_STARTUP=1 LUMBREVAULT_SKIP_ONBOARDING=1

screens=("Charts" "Watchlists" "Research Lab" "Selection Lab" "SEC Fundamentals" "Research Journal" "Paper Portfolio"
  "Evidence & Timelines" "Macro" "Alert Center" "Settings" "Home")

# Prints "<home painted ms> <resident MB after start> [<screen>=<MB> ...]" for one start on $1.
one_start() {
  local home="$1" visit="$2" log="$1/app.log"
  HOME="$home/home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    dbus-run-session -- taskset -c "$cpus" "$program" >"$log" 2>&1 &
  local session=$! pid="" painted=""
  for _ in $(seq 1 1200); do
    painted="$(grep -o 'startup: home content painted [0-9]*' "$log" | grep -o '[0-9]*$' || true)"
    [ -n "$painted" ] && grep -q "startup: start: health probe" "$log" && break
    sleep 0.05
  done
  pid="$(pgrep -n -f "^$program" || true)"
  # The start's background work (the journal's restore, the first alert pass) runs on after the paint.
  sleep 10
  local line="${painted:-none} $(awk '/VmRSS/ {printf "%.1f", $2/1024}' "/proc/$pid/status")"
  if [ "$visit" = 1 ]; then
    local window
    window="$(xdotool search --pid "$pid" --onlyvisible 2>/dev/null | head -1 || true)"
    for screen in "${screens[@]}"; do
      [ -n "$window" ] && xdotool windowfocus --sync "$window" 2>/dev/null || true
      xdotool key --clearmodifiers ctrl+k; sleep 0.5
      xdotool type --delay 20 "Open $screen"; sleep 0.3
      xdotool key Return; sleep 3
      line="$line ${screen// /_}=$(awk '/VmRSS/ {printf "%.1f", $2/1024}' "/proc/$pid/status")"
    done
  fi
  kill "$pid" 2>/dev/null || true
  for child in $(pgrep -P "$session"); do kill "$child" 2>/dev/null || true; done
  wait "$session" 2>/dev/null || true
  echo "$line"
}

declare -A painted resident
for kind in empty year; do
  mkdir -p "$folder/$kind/cache"
  # The first start on each folder is left out: it warms the page cache and the font cache.
  one_start "$folder/$kind" 0 >/dev/null
  values=()
  for run in $(seq 1 "$runs"); do
    values+=("$(one_start "$folder/$kind" 0)")
    echo "start on $kind, run $run: home painted / resident after start: ${values[-1]}"
  done
  painted[$kind]="$(printf '%s\n' "${values[@]}" | awk '{print $1}' | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')"
  resident[$kind]="$(printf '%s\n' "${values[@]}" | awk '{print $2}' | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')"
  echo "screens visited on $kind (resident MB after each): $(one_start "$folder/$kind" 1 | cut -d' ' -f3-)"
done
echo
printf '%-34s %10s %10s %8s\n' "real program, median of $runs" empty year ratio
printf '%-34s %10s %10s %8.2f\n' "start to home painted (ms)" "${painted[empty]}" "${painted[year]}" \
  "$(echo "${painted[year]} / ${painted[empty]}" | bc -l)"
printf '%-34s %10s %10s %8.2f\n' "resident after start (MB)" "${resident[empty]}" "${resident[year]}" \
  "$(echo "${resident[year]} / ${resident[empty]}" | bc -l)"
goal() { awk -v w="$1" -v f="$2" -v l="$3" -v t="$4" 'BEGIN {printf "goal  %-58s %10.2f ×    goal %-18s %s\n", w, f, t, (f <= l ? "met" : "NOT MET")}'; }
goal "start to home painted (real program), year ÷ empty" "$(echo "${painted[year]} / ${painted[empty]}" | bc -l)" 1.1 "<= 1.1×"
goal "resident after start (real program), year ÷ empty" "$(echo "${resident[year]} / ${resident[empty]}" | bc -l)" 1.3 "<= 1.3×"
echo
taskset -c "$cpus" dbus-run-session -- "$bench" window "$folder"
echo
taskset -c "$cpus" "$bench" operations "$folder"
