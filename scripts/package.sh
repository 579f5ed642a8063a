#!/usr/bin/env bash
# Builds what the package holds (the "package" preset: the release build of the program and its
# compressed documents, no tests or benchmarks), makes the Debian package
# build/package/tarvel_<version>_<arch>.deb and checks it: lintian, the AppStream file and the
# menu entry. Any error or warning fails.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh package

# Every time the package holds (its archives' member times, its files' times, the icon's time
# that rcc stores in the program) is the last commit's, not the build's, so that two builds of
# one commit are the same byte for byte (scripts/full-check.sh checks it). A SOURCE_DATE_EPOCH
# already set is kept; outside a git checkout (an unpacked archive) the newest source file's
# time stands in.
if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
  if [[ -e .git ]]; then SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || true); fi
  if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
    newest=$(find . -path ./build -prune -o -type f -printf '%T@\n' | sort -n | tail -n 1)
    SOURCE_DATE_EPOCH=${newest%.*}
  fi
fi
export SOURCE_DATE_EPOCH
echo "SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH ($(date -u -d "@$SOURCE_DATE_EPOCH" '+%F %T UTC'))"

cmake --preset package >/dev/null
# rcc runs again only when the icon changes: after another commit its output is made anew, so
# that the program holds this commit's time as a clean build's does.
epoch_stamp=build/package/source-date-epoch
if [[ -f $epoch_stamp && $(<"$epoch_stamp") != "$SOURCE_DATE_EPOCH" ]]; then
  find build/package -name 'qrc_*.cpp' -delete
fi
cmake --build --preset package
echo "$SOURCE_DATE_EPOCH" >"$epoch_stamp"
rm -f build/package/tarvel_*.deb
# The preset leaves "all" out of the install that cpack runs, so nothing more is built here.
(cd build/package && cpack -G DEB)
deb=$(echo build/package/tarvel_*.deb)
[[ -f $deb ]] || { echo "no package made" >&2; exit 1; }

# Info tags are shown but do not fail.
echo "lintian $deb"
lintian --fail-on error,warning --display-info "$deb"

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$deb" "$tree"

checked=0
for metainfo in "$tree"/usr/share/metainfo/*.metainfo.xml; do
  [[ -f $metainfo ]] || break
  echo "appstreamcli validate ${metainfo#"$tree"}"
  # Warnings leave the exit status at 0: the report is the verdict.
  report=$(appstreamcli validate --no-net --no-color "$metainfo") || { echo "$report"; exit 1; }
  echo "$report"
  if grep -q '^[EW]:' <<<"$report"; then exit 1; fi
  checked=$((checked + 1))
done
for desktop in "$tree"/usr/share/applications/*.desktop; do
  [[ -f $desktop ]] || break
  echo "desktop-file-validate ${desktop#"$tree"}"
  # It exits 0 after warnings and hints; anything it prints fails.
  report=$(desktop-file-validate "$desktop" 2>&1) || { echo "$report"; exit 1; }
  if [[ -n $report ]]; then echo "$report"; exit 1; fi
  checked=$((checked + 1))
done
((checked == 2)) || { echo "expected one AppStream file and one menu entry, checked $checked" >&2; exit 1; }
# The AppStream file together with the menu entry and icon it points to.
echo "appstreamcli validate-tree"
report=$(appstreamcli validate-tree --no-net --no-color "$tree") || { echo "$report"; exit 1; }
echo "$report"
if grep -q '^[EW]:' <<<"$report"; then exit 1; fi

echo "$deb"
