#!/usr/bin/env bash
# Runs again, as an ordinary user, the test programs that write files on ordinary file systems
# (the update on the test's own directories, the trash, the settings and stamp files, the
# window): users are not root, and some ways (naming a file by its descriptor, reading a file
# whose bits forbid it) differ for them. The disk-image tests stay root's: mounting needs it.
# Run as root after a build (scripts/test.sh does); as anyone else it says so and does nothing,
# CTest having run everything as that user already.
# Usage: scripts/user-tests.sh [build dir]   (default build/$TARVEL_PRESET, or build/debug)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/${TARVEL_PRESET:-debug}}
user=tarvel-test
programs=(test_pair_update test_settings test_ini test_sync test_faults test_gui)

if [[ $(id -u) -ne 0 ]]; then
  echo "user-tests: not root, so the tests already ran as an ordinary user ($(id -un))"
  exit 0
fi
id "$user" >/dev/null 2>&1 ||
  useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user"

# The programs are copied out of the build tree, which the user may not be able to reach, and
# run with a home and a temporary directory of the user's own.
work=$(mktemp -d /tmp/tarvel-user-tests.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/home"
for p in "${programs[@]}"; do cp "$build/tests/$p" "$work/bin/"; done
# The command-line tool that test_pair_update runs beside the update.
cp "$build/bench/pair-update" "$work/bin/"
chmod 755 "$work" "$work/bin"
chown "$user:" "$work/home"

failed=()
for p in "${programs[@]}"; do
  locale=C
  [[ $p == test_gui ]] && locale=C.UTF-8
  echo "user-tests: $p as $user"
  if ! (cd "$work/home" && setpriv --reuid="$user" --regid="$user" --clear-groups \
    env -i PATH=/usr/bin:/bin HOME="$work/home" TMPDIR="$work/home" XDG_RUNTIME_DIR="$work/home" \
    TARVEL_PAIR_UPDATE="$work/bin/pair-update" \
    LC_ALL=$locale LANG=$locale QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 \
    UBSAN_OPTIONS=print_stacktrace=1 "$work/bin/$p" --gtest_brief=1); then
    failed+=("$p")
  fi
done
if ((${#failed[@]})); then
  echo "user-tests: failed as $user: ${failed[*]}" >&2
  exit 1
fi
echo "user-tests: ${#programs[@]} programs passed as $user"
