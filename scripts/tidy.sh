#!/usr/bin/env bash
# Runs clang-tidy with the repository's .clang-tidy on the program's own sources and fails on
# any finding. Needs a configured and built tree (its compile_commands.json and the headers the
# build generates): scripts/test.sh runs it after the build.
# Usage: scripts/tidy.sh [build dir]   (default build/$TARVEL_PRESET, or build/debug)
# Tests and benchmarks are left out: they would double the time, and what they check runs under
# the sanitizers anyway. Headers are checked through the sources that include them.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

build=${1:-build/${TARVEL_PRESET:-debug}}
if [[ ! -f $build/compile_commands.json ]]; then
  echo "no $build/compile_commands.json: configure and build first" >&2
  exit 1
fi

folders='platform|settings|sync|ui|app|tools'
header_filter="^$root/($folders)/"
# The compile lines are g++'s; clang does not know some of its warning options.
extra=-extra-arg=-Wno-unknown-warning-option
jobs=$(nproc)

# Only the findings are shown: not each command line, nor clang's count of what it suppressed.
quiet_filter='^(\S*clang-tidy\S* |[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$)'
set +e
if command -v run-clang-tidy >/dev/null; then
  run-clang-tidy -quiet -j "$jobs" -p "$build" -header-filter="$header_filter" "$extra" \
    "^$root/($folders)/[^/]*\.cpp$" 2>&1 | grep -vE "$quiet_filter"
  status=${PIPESTATUS[0]}
else
  find platform settings sync ui app tools -maxdepth 1 -name '*.cpp' -print0 | sort -z |
    xargs -0 -P "$jobs" -n 4 clang-tidy --quiet -p "$build" --header-filter="$header_filter" \
      "$extra" 2>&1 | grep -vE "$quiet_filter"
  status=${PIPESTATUS[2]}
fi
set -e
if ((status != 0)); then
  echo "clang-tidy: findings above" >&2
  exit 1
fi
