#!/usr/bin/env bash
# Builds the release preset and makes the Debian package build/release/tarvel_<version>_<arch>.deb.
set -euo pipefail
cd "$(dirname "$0")/.."

# dpkg-shlibdeps (dpkg-dev) and file work out the package's library dependencies.
scripts/install-deps.sh dpkg-dev file
cmake --preset release >/dev/null
cmake --build --preset release
(cd build/release && cpack -G DEB)
ls build/release/*.deb
