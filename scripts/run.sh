#!/usr/bin/env bash
# Installs what is missing of what the program needs (not the test tools), builds the release
# preset's program and starts it in the current directory (where it keeps its settings file,
# Tarvel.ini).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

"$root/scripts/install-deps.sh" run
(cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release --target tarvel)

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  cat >&2 <<MSG
tarvel is built ($root/build/release/app/tarvel), but there is no display to open its window
on (neither DISPLAY nor WAYLAND_DISPLAY is set). On a machine without a desktop, run it on a
virtual X display instead:

  $root/scripts/install-deps.sh run xvfb xauth
  xvfb-run -a $root/scripts/run.sh
MSG
  exit 1
fi
exec "$root/build/release/app/tarvel"
