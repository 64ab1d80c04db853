#!/usr/bin/env bash
# Builds the Debian package lumbrevault_<version>_amd64.deb in build-package/ and checks it: its files
# are those `cmake --install` puts in place, its dependencies came from dpkg-shlibdeps, and the program
# unpacked from it names its build. Installs with `apt-get install ./build-package/lumbrevault_*.deb`.
set -euo pipefail
cd "$(dirname "$0")/.."
export LV_BUILD="${LV_BUILD:-$PWD/build-package}"
source scripts/setup.sh
# dpkg-shlibdeps works out the library dependencies; file tells CPack which files are programs.
LV_PACKAGES=(dpkg-dev file)
lv_install_packages

release="$(sed -n 's/^project(Lumbrevault VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
number="$(git rev-list --count HEAD 2>/dev/null || echo 0)"
revision="$(git describe --always --dirty 2>/dev/null || echo unknown)"
lv_configure -DLV_BUILD_TESTS=OFF -DLV_BUILD_NUMBER="$number" -DLV_SOURCE_REVISION="$revision"
cmake --build "$LV_BUILD"
rm -f "$LV_BUILD"/lumbrevault_*.deb
(cd "$LV_BUILD" && cpack -G DEB >/dev/null)
deb="$(ls "$LV_BUILD"/lumbrevault_*_amd64.deb)"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
DESTDIR="$scratch/tree" cmake --install "$LV_BUILD" --prefix /usr >/dev/null
(cd "$scratch/tree" && find . -type f | sed 's|^\.||' | sort) >"$scratch/expected"
dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\.||' | sort >"$scratch/packaged"
if ! diff -u "$scratch/expected" "$scratch/packaged"; then
  echo "FAIL: the package holds other files than the install tree" >&2
  exit 1
fi
depends="$(dpkg-deb -f "$deb" Depends)"
for needed in libqt6widgets6 libqt6webenginecore6-bin gnome-keyring; do
  grep -q "$needed" <<<"$depends" || { echo "FAIL: Depends lacks $needed: $depends" >&2; exit 1; }
done
dpkg-deb -x "$deb" "$scratch/unpacked"
version="$(cd / && env -i PATH=/usr/bin:/bin HOME="$scratch" "$scratch/unpacked/usr/bin/lumbrevault" --version)"
if [ "$version" != "Lumbrevault $release ($number)" ]; then
  echo "FAIL: the packaged program says '$version'" >&2
  exit 1
fi
echo "Built $deb: $version, revision $revision"
echo "Depends: $depends"
