#!/usr/bin/env bash
# Builds the Debian package lumbrevault_<version>_amd64.deb in build-package/ with Debian's hardening
# flags (its version ending in ".hardened") and checks it: its files are those `cmake --install` puts in place, its dependencies came from
# dpkg-shlibdeps, lintian finds no error or warning, and the program unpacked from it says the
# package's version. Installs with `apt-get install ./build-package/lumbrevault_*.deb`.
set -euo pipefail
cd "$(dirname "$0")/.."
export LV_BUILD="${LV_BUILD:-$PWD/build-package}"
source scripts/setup.sh

# Debian's own compiler and linker flags for a package (cmake/Hardening.cmake); the version then ends
# in ".hardened", so apt tells this package from a plain `cpack` one of the same commit.
lv_configure -DLV_BUILD_TESTS=OFF -DLV_DEBIAN_HARDENING=ON
cmake --build "$LV_BUILD"
rm -f "$LV_BUILD"/lumbrevault_*.deb
(cd "$LV_BUILD" && cpack -G DEB >/dev/null)
deb="$(ls "$LV_BUILD"/lumbrevault_*_amd64.deb)"
version="$(cat "$LV_BUILD/generated/version.txt")"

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
for needed in libqt6widgets6 libqt6webenginewidgets6 tzdata; do
  grep -q "$needed" <<<"$depends" || { echo "FAIL: Depends lacks $needed: $depends" >&2; exit 1; }
done
if ! lintian --pedantic --fail-on error,warning "$deb"; then
  echo "FAIL: lintian" >&2
  exit 1
fi
dpkg-deb -x "$deb" "$scratch/unpacked"
said="$(cd / && env -i PATH=/usr/bin:/bin HOME="$scratch" "$scratch/unpacked/usr/bin/lumbrevault" --version)"
if [ "$said" != "lumbrevault $version" ] || [ "$(dpkg-deb -f "$deb" Version)" != "$version" ]; then
  echo "FAIL: the packaged program says '$said', the package $(dpkg-deb -f "$deb" Version)" >&2
  exit 1
fi
echo "Built $deb: $said"
echo "Depends: $depends"
echo "Recommends: $(dpkg-deb -f "$deb" Recommends)"
