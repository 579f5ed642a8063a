#!/usr/bin/env bash
# The documents that describe the update (both manual pages as man shows them, the AppStream
# description and the package's description as CPack writes it) name the subdirectory option
# and the preview by the captions the program itself shows: the option's text in the form and
# the context menu's action. Renaming either in the program without the documents fails here.
# Skipped (77) when man is not installed.
# Usage: documents_test.sh <Main.ui> <pending_files.cpp> <metainfo> <CPackConfig.cmake> <page...>
set -uo pipefail
if ! command -v man >/dev/null; then
  echo "man is not installed (scripts/install-deps.sh test installs it)"
  exit 77
fi
form=$1 menu=$2 metainfo=$3 cpack=$4
shift 4

rendered=$(mktemp -d)
trap 'rm -rf "$rendered"' EXIT
# The package's description as cpack reads it, after CMake's own quoting.
cat >"$rendered/description.cmake" <<'CMAKE'
include("${config}")
file(WRITE "${out}" "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
CMAKE
cmake -D config="$cpack" -D out="$rendered/description.txt" -P "$rendered/description.cmake" ||
  exit 1
pages=()
for page in "$@"; do
  out="$rendered/$(basename "$(dirname "$page")").txt"
  LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l "$page" 2>/dev/null | col -b >"$out"
  pages+=("$page=$out")
done

python3 - "$form" "$menu" "$metainfo" "$cpack" "$rendered/description.txt" "${pages[@]}" <<'PY'
import re, sys
import xml.etree.ElementTree as ET

form, menu, metainfo, cpack, description = sys.argv[1:6]
failed = False

def fail(text):
    global failed
    print(text)
    failed = True

def caption(widget):
    for w in ET.parse(form).iter("widget"):
        if w.get("name") == widget:
            for p in w.findall("property"):
                if p.get("name") == "text":
                    return p.findtext("string")
    fail(f"{form}: no caption of {widget}")
    return None

subdirs = caption("CBSubDirs")
actions = re.findall(r'(?:new QAction|addAction)\(QStringLiteral\("([^"]+)"\)',
                     open(menu, encoding="utf-8").read())
if len(actions) != 1:
    fail(f"{menu}: expected one context menu action, found {actions}")
preview = actions[0] if actions else None

def words(text):
    return " ".join(text.split())

documents = {
    metainfo: open(metainfo, encoding="utf-8").read(),
    f"{cpack} (CPACK_DEBIAN_PACKAGE_DESCRIPTION)": open(description, encoding="utf-8").read(),
}
for arg in sys.argv[6:]:
    page, text = arg.split("=", 1)
    documents[page] = open(text, encoding="utf-8").read()

for name, text in documents.items():
    text = words(text)
    if not text:
        fail(f"{name}: empty")
    for wanted in (subdirs, preview):
        if wanted and wanted not in text:
            fail(f"{name}: does not name \"{wanted}\"")
sys.exit(1 if failed else 0)
PY
