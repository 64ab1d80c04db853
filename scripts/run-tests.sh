#!/usr/bin/env bash
# Runs CTest inside a private session bus with an unlocked, temporary keyring.
set -euo pipefail
LV_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
LV_BUILD="${LV_BUILD:-$LV_ROOT/build}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache"
# Temporaries too, so what a test process leaves when it ends without unwinding goes with the rest.
export TMPDIR="$scratch/tmp"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$TMPDIR"
if command -v gnome-keyring-daemon >/dev/null 2>&1; then
  eval "$(printf 'pass' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
  export GNOME_KEYRING_CONTROL
fi
export QT_QPA_PLATFORM=offscreen
# The web chart tests start QtWebEngine: no GPU offscreen, and no sandbox when the rig runs as root.
export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu}"
ctest --test-dir "$LV_BUILD" --output-on-failure -j "$(nproc)" "$@"
