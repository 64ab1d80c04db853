#!/usr/bin/env bash
# Installs what is missing, builds Lumbrevault and starts it.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
lv_configure -DLV_BUILD_TESTS=OFF
cmake --build "$LV_BUILD" --target lumbrevault
# The web chart's renderer sandbox cannot start as root; without this the page silently never loads.
if [ "$(id -u)" = 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
exec "$LV_BUILD/app/main/lumbrevault" "$@"
