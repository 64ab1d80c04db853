#!/usr/bin/env bash
# Installs what the build needs when it is missing, then the npm assets into the build tree.
# Sourced by run.sh and test.sh; quick when everything is already there.
set -euo pipefail

LV_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
LV_BUILD="${LV_BUILD:-$LV_ROOT/build}"

LV_PACKAGES=(
  cmake ninja-build g++ pkg-config git ca-certificates
  qt6-base-dev qt6-svg-dev qt6-pdf-dev qtkeychain-qt6-dev libgl-dev
  qt6-webengine-dev qt6-webchannel-dev qt6-declarative-dev
  nlohmann-json3-dev libcurl4-openssl-dev libssl-dev libicu-dev
  libhowardhinnant-date-dev tzdata libsqlite3-dev libpcre2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  mold ccache
  xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools
  locales
  desktop-file-utils appstream
  dpkg-dev file lintian
)

lv_missing_packages() {
  local pkg
  for pkg in "${LV_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      printf '%s\n' "$pkg"
    fi
  done
}

lv_install_packages() {
  local missing
  mapfile -t missing < <(lv_missing_packages)
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" = 0 ] || sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
  fi
  if ! command -v npm >/dev/null 2>&1; then
    local sudo=""
    [ "$(id -u)" = 0 ] || sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends nodejs npm
  fi
}

# The chart library and the icon set come from npm at build time and are never committed.
lv_install_npm_assets() {
  local dir="$LV_BUILD/npm"
  if [ -f "$dir/node_modules/lightweight-charts/dist/lightweight-charts.standalone.production.js" ] &&
     [ -d "$dir/node_modules/lucide-static/icons" ]; then
    return
  fi
  mkdir -p "$dir"
  cp "$LV_ROOT/scripts/npm-package.json" "$dir/package.json"
  (cd "$dir" && npm install --no-audit --no-fund --loglevel=error)
}

lv_configure() {
  cmake -S "$LV_ROOT" -B "$LV_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
}

# The app tests run a second time under de_DE.UTF-8, whose decimal comma the C library only
# knows once the locale is generated.
lv_generate_test_locale() {
  if locale -a 2>/dev/null | grep -qix 'de_DE.utf-\?8'; then
    return
  fi
  local sudo=""
  [ "$(id -u)" = 0 ] || sudo="sudo"
  $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8
}

lv_install_packages
lv_generate_test_locale
lv_install_npm_assets
