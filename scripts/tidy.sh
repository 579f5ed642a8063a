#!/usr/bin/env bash
# Runs clang-tidy with the repository's .clang-tidy files and fails on any finding. Needs a
# configured and built tree (its compile_commands.json and the headers the build generates).
# Usage: scripts/tidy.sh [--tests | --all] [build dir]
#   build dir    default build/$TARVEL_PRESET, or build/debug
#   (no option)  the program's own sources: platform, settings, sync, ui, app, tools.
#                scripts/test.sh runs this after the build.
#   --tests      the tests and the benchmarks: every .cpp under tests/ and bench/, with
#                tests/.clang-tidy for the tests. It takes about as long again as the program's
#                sources, more than the test script can spend: scripts/full-check.sh runs it
#                (check tidy_tests).
#   --all        both.
# Headers are checked through the sources that include them, and only those of the folders
# checked: tests/support's and the other test headers with --tests, the program's without.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

part=program
build=
for arg in "$@"; do
  case $arg in
    --tests) part=tests ;;
    --all) part=all ;;
    -*)
      echo "unknown option $arg; usage: scripts/tidy.sh [--tests | --all] [build dir]" >&2
      exit 2
      ;;
    *) build=$arg ;;
  esac
done
build=${build:-build/${TARVEL_PRESET:-debug}}
if [[ ! -f $build/compile_commands.json ]]; then
  echo "no $build/compile_commands.json: configure and build first" >&2
  exit 1
fi

# The program's sources are the .cpp files at the top of their folders; the tests' and the
# benchmarks' lie at any depth (tests/sync/, tests/support/, tests/fuzz/).
program_folders='platform|settings|sync|ui|app|tools'
test_folders='tests|bench'
case $part in
  program)
    folders=$program_folders
    sources="^$root/($program_folders)/[^/]*\.cpp$"
    ;;
  tests)
    folders=$test_folders
    sources="^$root/($test_folders)/.*\.cpp$"
    ;;
  all)
    folders="$program_folders|$test_folders"
    sources="^$root/(($program_folders)/[^/]*|($test_folders)/.*)\.cpp$"
    ;;
esac
header_filter="^$root/($folders)/"
# The sources the build compiles, from its compile_commands.json, each once. None at all means a
# build without them (the fuzz preset has no tests), not a clean check.
mapfile -t files < <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$build/compile_commands.json" |
  grep -E "$sources" | sort -u)
if ((${#files[@]} == 0)); then
  echo "no sources of the $part part in $build/compile_commands.json" >&2
  exit 1
fi
# The compile lines are g++'s; clang does not know some of its warning options.
extra=-extra-arg=-Wno-unknown-warning-option
jobs=$(nproc)

# Only the findings are shown: not each command line, nor clang's count of what it suppressed.
quiet_filter='^(\S*clang-tidy\S* |[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$)'
set +e
if command -v run-clang-tidy >/dev/null; then
  run-clang-tidy -quiet -j "$jobs" -p "$build" -header-filter="$header_filter" "$extra" \
    "$sources" 2>&1 | grep -vE "$quiet_filter"
  status=${PIPESTATUS[0]}
else
  printf '%s\0' "${files[@]}" |
    xargs -0 -P "$jobs" -n 4 clang-tidy --quiet -p "$build" --header-filter="$header_filter" \
      "$extra" 2>&1 | grep -vE "$quiet_filter"
  status=${PIPESTATUS[1]}
fi
set -e
if ((status != 0)); then
  echo "clang-tidy: findings above" >&2
  exit 1
fi
