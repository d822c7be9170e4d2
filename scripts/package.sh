#!/usr/bin/env bash
# Builds the Debian package with Debian's packaging flags (dpkg-buildflags):
#   scripts/package.sh [DIR [cmake options...]]
# DIR is build-package unless given; the package is DIR/vedlaprg_<version>_<arch>.deb.
# Only what the package holds is built (no tests, no benchmarks).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh dpkg-dev file
dir=${1:-build-package}
shift $(($# > 0 ? 1 : 0))

# CMake reads no CPPFLAGS; the preprocessor flags (_FORTIFY_SOURCE) go with the
# compiler's, as Debian's own CMake builds pass them.
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
scripts/build.sh "$dir" -DCMAKE_BUILD_TYPE=None "-DCMAKE_CXX_FLAGS=$cxxflags" \
    "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" -DBUILD_TESTING=OFF -DVEDLAPRG_BENCH=OFF "$@"
(cd "$dir" && cpack -G DEB)
