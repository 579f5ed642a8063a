#!/usr/bin/env bash
# Installs the Debian 12 packages the build needs, skipping what is present.
# Usage: scripts/install-deps.sh [extra-package ...]
set -euo pipefail

# locales-all: every locale glibc ships, for the date-time test that walks them all.
# The disk tests make exFAT, NTFS and FAT32 images and mount them through their FUSE drivers;
# e2fsprogs and mount make the small ext4 disks of the full-disk tests; python3-fusepy runs the
# throttling FUSE pass-through that the slow-disk test and benchmark put such a disk on.
# clang and its runtime libraries build the fuzz targets (libFuzzer and the sanitizers);
# clang-tidy checks the sources (scripts/tidy.sh).
# Qt 6 Widgets for the window, Qt's own translations for the standard buttons (Yes, No, OK) in
# the user's language, and a font with Cyrillic letters for Qt's offscreen platform in tests.
# The readers of the menu entry, the AppStream file and the manual pages check them in a test.
packages=(g++ cmake ninja-build libgtest-dev locales locales-all clang-format
          exfatprogs exfat-fuse ntfs-3g dosfstools fusefat e2fsprogs mount python3-fusepy
          clang libclang-rt-14-dev clang-tidy
          qt6-base-dev qt6-translations-l10n fonts-dejavu-core
          desktop-file-utils appstream man-db "$@")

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

# The tests read date formats of real Russian and US locales.
if command -v localedef >/dev/null; then
  for loc in ru_RU en_US de_DE; do
    if ! locale -a 2>/dev/null | grep -qi "^${loc}\.utf-\?8$"; then
      if [[ $(id -u) -eq 0 ]]; then localedef -i "$loc" -f UTF-8 "$loc.UTF-8" || true; fi
    fi
  done
fi
