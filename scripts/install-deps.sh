#!/usr/bin/env bash
# Installs the Debian 12 packages one of the commands needs, skipping what is present.
# Usage: scripts/install-deps.sh SET [extra-package ...]
#   run      build the program (the release preset's tarvel target) and start it: scripts/run.sh
#   test     that, and what the tests, the fuzz targets and clang-tidy use: scripts/test.sh
#   package  that of run, and what makes and checks the Debian package: scripts/package.sh
set -euo pipefail

# The compiler and build tools; Qt 6 Widgets for the window, Qt's own translations for the
# standard buttons (Yes, No, OK) in the user's language, and a font with Cyrillic letters for a
# machine without a desktop (xvfb-run, Qt's offscreen platform).
run=(g++ cmake ninja-build qt6-base-dev qt6-translations-l10n fonts-dejavu-core)

# GoogleTest; locales-all: every locale glibc ships, for the date-time test that walks them all.
# The disk tests make exFAT, NTFS and FAT32 images and mount them through their FUSE drivers;
# e2fsprogs and mount make the small ext4 disks of the full-disk tests; python3-fusepy runs the
# throttling FUSE pass-through that the slow-disk test and benchmark put such a disk on.
# clang and its runtime libraries build the fuzz targets (libFuzzer and the sanitizers);
# clang-format and clang-tidy check the sources, cmake-format the CMake files.
# The readers of the menu entry, the AppStream file and the manual pages check them in a test.
test=("${run[@]}" libgtest-dev locales locales-all clang-format cmake-format
      exfatprogs exfat-fuse ntfs-3g dosfstools fusefat e2fsprogs mount python3-fusepy
      clang libclang-rt-14-dev clang-tidy
      desktop-file-utils appstream man-db)

# dpkg-shlibdeps (dpkg-dev) and file work out the package's library dependencies; lintian,
# appstreamcli (appstream) and desktop-file-validate (desktop-file-utils) check the package;
# git dates the package's files by the last commit.
package=("${run[@]}" dpkg-dev file lintian appstream desktop-file-utils git)

set_name=${1:-}
case $set_name in
  run) packages=("${run[@]}") ;;
  test) packages=("${test[@]}") ;;
  package) packages=("${package[@]}") ;;
  *)
    echo "usage: $0 run|test|package [extra-package ...]" >&2
    exit 2
    ;;
esac
shift
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -y
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The tests read date formats of real Russian, US and German locales.
if [[ $set_name == test ]] && command -v localedef >/dev/null; then
  for loc in ru_RU en_US de_DE; do
    if ! locale -a 2>/dev/null | grep -qi "^${loc}\.utf-\?8$"; then
      if [[ $(id -u) -eq 0 ]]; then localedef -i "$loc" -f UTF-8 "$loc.UTF-8" || true; fi
    fi
  done
fi
