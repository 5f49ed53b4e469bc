#!/usr/bin/env bash
# Builds the Debian package pyralo2_VERSION_ARCH.deb from this tree, installing
# the packaging tools and the build dependencies (debian/control) first.
# Usage: scripts/package.sh [OUTPUT-FOLDER]   (default: build-package)
# The package is built from a copy of the sources (tracked and new files, no
# build folders) in OUTPUT-FOLDER/pyralo2-VERSION, so the tree itself stays as
# it was; the .deb lands in OUTPUT-FOLDER.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
OUT=$(realpath -m "${1:-$ROOT/build-package}")

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
TOOLS=(dpkg-dev debhelper)
missing=()
for p in "${TOOLS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ] || ! dpkg-checkbuilddeps >/dev/null 2>&1; then
  echo "Installing the packaging tools and build dependencies"
  $SUDO apt-get update -qq
  [ ${#missing[@]} -gt 0 ] && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get build-dep -y -qq --no-install-recommends "$ROOT"
fi

# The version is the project's: the one place the programs take theirs from.
VERSION=$(sed -n 's/^project(PYRALO2 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$VERSION" ] || { echo "package.sh: no project version in CMakeLists.txt" >&2; exit 1; }

STAGE=$OUT/pyralo2-$VERSION
rm -rf "$STAGE"
mkdir -p "$STAGE"
rm -f "$OUT"/pyralo2_*.deb "$OUT"/pyralo2-dbgsym_*.deb "$OUT"/pyralo2_*.changes "$OUT"/pyralo2_*.buildinfo
if git -C "$ROOT" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$ROOT" ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf - | tar -xf - -C "$STAGE"
else
  tar --exclude='./build*' --exclude='./.git' -cf - . | tar -xf - -C "$STAGE"
fi

# debian/changelog from that version, dated by the last commit (the files'
# timestamps and the manual pages' date follow it).
MAINTAINER=$(sed -n 's/^Maintainer: //p' debian/control)
DATE=$(git -C "$ROOT" log -1 --format=%cD 2>/dev/null || date -R)
cat > "$STAGE/debian/changelog" <<CHANGELOG
pyralo2 ($VERSION) unstable; urgency=medium

  * PYRALO2 $VERSION, built from the project's sources.

 -- $MAINTAINER  $DATE
CHANGELOG

# The build is a second full compile of the programs (debian/rules uses ccache
# when it is there): paths relative to the copy let a later build, from
# another clone too, reuse what an earlier one compiled. ccache takes the
# precompiled headers only when told that their macros and file times may be
# trusted (the sources use no __DATE__ or __TIME__).
export CCACHE_BASEDIR=$STAGE
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
start=$(date +%s)
(cd "$STAGE" && DEB_BUILD_OPTIONS="nocheck ${DEB_BUILD_OPTIONS:-}" dpkg-buildpackage -us -uc -b -j"$(nproc)")
rm -rf "$STAGE"
deb=$(ls "$OUT"/pyralo2_"$VERSION"_*.deb)
echo "package: $deb ($(($(date +%s) - start)) s)"
