#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test; non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
lv_configure -DLV_BUILD_TESTS=ON
cmake --build "$LV_BUILD"
# The session bus and a throw-away keyring serve the Secret Service test; widget tests run offscreen.
exec dbus-run-session -- bash "$LV_ROOT/scripts/run-tests.sh"
