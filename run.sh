#!/usr/bin/env bash
# Installs what is missing, builds Lumbrevault and starts it.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
lv_configure -DLV_BUILD_TESTS=OFF
cmake --build "$LV_BUILD" --target lumbrevault
exec "$LV_BUILD/app/main/lumbrevault" "$@"
