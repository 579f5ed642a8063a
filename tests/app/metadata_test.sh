#!/usr/bin/env bash
# The menu entry, the software centres' description and the manual pages as their readers see
# them: any error, warning or hint fails. Skipped (77) when a reader is not installed.
# The screenshots the description names must be the README's pictures, at the sizes it gives.
# Usage: metadata_test.sh <desktop entry> <metainfo file> <screenshots dir> <manual page...>
set -uo pipefail
desktop=$1 metainfo=$2 shots=$3
shift 3

for tool in desktop-file-validate appstreamcli man lexgrog; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed (scripts/install-deps.sh test installs it)"
    exit 77
  fi
done

failed=0
# desktop-file-validate exits 0 after hints and some warnings; its output is the verdict.
out=$(desktop-file-validate "$desktop" 2>&1)
if [[ $? -ne 0 || -n $out ]]; then
  echo "desktop-file-validate $desktop:"$'\n'"$out"
  failed=1
fi

out=$(appstreamcli validate --no-net --no-color --pedantic "$metainfo" 2>&1)
if [[ $? -ne 0 ]] || grep -q '^[EWIP]:' <<<"$out"; then
  echo "appstreamcli validate $metainfo:"$'\n'"$out"
  failed=1
fi

# Each <image width="W" height="H">.../name.png</image> against docs/screenshots/name.png.
out=$(python3 - "$metainfo" "$shots" <<'PY'
import re, struct, sys
metainfo, shots = sys.argv[1], sys.argv[2]
text = open(metainfo, encoding="utf-8").read()
images = re.findall(r'<image[^>]*width="(\d+)"[^>]*height="(\d+)"[^>]*>[^<]*/([^/<]+)</image>', text)
if not images:
    print("no screenshots named")
for width, height, name in images:
    try:
        with open(f"{shots}/{name}", "rb") as f:
            head = f.read(24)
    except OSError as e:
        print(f"{name}: {e.strerror}")
        continue
    w, h = struct.unpack(">II", head[16:24])
    if (w, h) != (int(width), int(height)):
        print(f"{name}: {w}x{h}, the description says {width}x{height}")
PY
)
if [[ $? -ne 0 || -n $out ]]; then
  echo "screenshots of $metainfo:"$'\n'"$out"
  failed=1
fi

for page in "$@"; do
  # How lintian reads a manual page: every message of groff counts.
  out=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
        man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  if [[ $? -ne 0 || -n $out ]]; then
    echo "man --warnings $page:"$'\n'"$out"
    failed=1
  fi
  # The NAME section that apropos and whatis read.
  if ! lexgrog "$page" >/dev/null; then
    echo "lexgrog $page: no usable NAME section"
    failed=1
  fi
done
exit "$failed"
