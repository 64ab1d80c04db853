#!/usr/bin/env bash
# Measures what ./test.sh costs from scratch: a clean configure, build and test run in a new
# build folder with an empty ccache, then (with --warm) the same build again from the filled cache.
# Prints the CPU time (user + system) and wall time of each step; bench/README.md ("Build") has the budget.
#   scripts/measure-build.sh                      # all cores
#   taskset -c 0,1 scripts/measure-build.sh       # a 2-core machine
#   scripts/measure-build.sh --warm               # also a second clean build with the cache warm
# LV_NPM_DIR reuses installed npm assets; otherwise they are installed into the build folder first.
set -euo pipefail
LV_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
command -v /usr/bin/time >/dev/null || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 1; }
warm=0
[ "${1:-}" = "--warm" ] && warm=1

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch" "$LV_ROOT/build-measure"' EXIT
# An empty cache of its own unless CCACHE_DIR names one (keep it to build other clones warm).
export CCACHE_DIR="${CCACHE_DIR:-$scratch/ccache}"
mkdir -p "$CCACHE_DIR"
[ -z "$(ls -A "$CCACHE_DIR")" ] || echo "note: $CCACHE_DIR is not empty; this is not a cold-cache figure"
# Inside the source folder, as ./test.sh builds, so that ccache's base folder covers the generated sources.
export LV_BUILD="$LV_ROOT/build-measure"
rm -rf "$LV_BUILD"
npm_args=()
if [ -n "${LV_NPM_DIR:-}" ]; then
  npm_args=(-DLV_NPM_DIR="$LV_NPM_DIR")
else
  (source "$LV_ROOT/scripts/setup.sh")
fi
report="$scratch/times"

step() {
  local name="$1"
  shift
  /usr/bin/time -f "$name user=%U sys=%S wall=%e" -a -o "$report" "$@" >"$scratch/$name.log" 2>&1 ||
    { tail -n 40 "$scratch/$name.log"; echo "$name failed" >&2; exit 1; }
}

echo "cores: $(nproc), load before: $(cut -d' ' -f1-3 /proc/loadavg)"
step configure cmake -S "$LV_ROOT" -B "$LV_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLV_BUILD_TESTS=ON "${npm_args[@]}"
step build cmake --build "$LV_BUILD"
step test dbus-run-session -- bash "$LV_ROOT/scripts/run-tests.sh"
if ((warm)); then
  rm -rf "$LV_BUILD"
  ccache --zero-stats >/dev/null
  step warm-configure cmake -S "$LV_ROOT" -B "$LV_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLV_BUILD_TESTS=ON "${npm_args[@]}"
  step warm-build cmake --build "$LV_BUILD"
fi
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
awk '{ u = substr($2, 6); s = substr($3, 5); w = substr($4, 6);
       printf "%-15s user %8.1f s  system %7.1f s  CPU %6.1f min  wall %6.1f min\n", $1, u, s, (u + s) / 60, w / 60
       if ($1 !~ /^warm/) { cu += u; cs += s; cw += w } }
     END { printf "%-15s user %8.1f s  system %7.1f s  CPU %6.1f min  wall %6.1f min\n", "clean total", cu, cs, (cu + cs) / 60, cw / 60 }' "$report"
if command -v ccache >/dev/null 2>&1; then
  ccache --show-stats | grep -Ei '^ *(hits|misses|cacheable|uncacheable)|hit|miss' | head -n 8
fi
