#!/usr/bin/env bash
# Renders the main window's pages and both dialogs to docs/screenshots/*.png on Qt's offscreen
# platform (no display needed).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh run
cmake --preset release >/dev/null
cmake --build --preset release --target tarvel-screenshots
QT_QPA_PLATFORM=offscreen build/release/tools/tarvel-screenshots docs/screenshots
