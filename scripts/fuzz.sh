#!/usr/bin/env bash
# Builds the fuzz targets (clang's libFuzzer with AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer) and runs each one briefly from its seed corpus in
# tests/fuzz/corpus/<target>. New inputs go to build/fuzz/run, never into the committed corpus.
# Usage: scripts/fuzz.sh [seconds per target]   (default 20, or $TARVEL_FUZZ_SECONDS)
# The mutations follow a fixed seed, so that a test run does not fail at random on a case some
# earlier run was lucky to miss; TARVEL_FUZZ_SEED=0 draws a new seed each time, for a longer hunt.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-${TARVEL_FUZZ_SECONDS:-20}}
seed=${TARVEL_FUZZ_SEED:-1}
targets=(ini date_time settings)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

run=build/fuzz/run
rm -rf "$run"
failed=()
for t in "${targets[@]}"; do
  mkdir -p "$run/$t/found"
  log=$run/$t/log
  dict=()
  case $t in
    ini | settings) dict=(-dict=tests/fuzz/ini.dict) ;;
    date_time) dict=(-dict=tests/fuzz/date_time.dict) ;;
  esac
  if ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "build/fuzz/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
    -rss_limit_mb=2048 -seed="$seed" "${dict[@]}" -artifact_prefix="$run/$t/" \
    "$run/$t/found" "tests/fuzz/corpus/$t" >"$log" 2>&1; then
    runs=$(grep -Eo '^Done [0-9]+ runs' "$log" | cut -d' ' -f2)
    echo "fuzz $t: clean, ${runs:-?} runs in ${seconds} s"
  else
    failed+=("$t")
    echo "fuzz $t: FAILED; the end of $log:"
    tail -n 40 "$log"
    echo "The input is $(ls "$run/$t"/{crash,leak,timeout,oom,slow-unit}-* 2>/dev/null | head -1)."
    echo "Mend the fault, then keep the input in tests/fuzz/corpus/$t/ as a regression case."
  fi
done
((${#failed[@]} == 0)) || { echo "fuzz targets that failed: ${failed[*]}"; exit 1; }
