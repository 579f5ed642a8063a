#!/usr/bin/env bash
# Installs what is missing, builds with the sanitizers on and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh test

# Formatting is part of the test. Outside a git checkout (an unpacked archive) every source
# folder is searched instead.
mapfile -t sources < <(git ls-files '*.h' '*.cpp' 2>/dev/null ||
  find platform sync settings ui app tools tests bench -type f \( -name '*.h' -o -name '*.cpp' \))
if ((${#sources[@]})); then
  clang-format --dry-run --Werror "${sources[@]}"
fi
mapfile -t cmake_files < <(git ls-files 'CMakeLists.txt' '*/CMakeLists.txt' '*.cmake' 2>/dev/null ||
  find . -path ./build -prune -o -type f \( -name CMakeLists.txt -o -name '*.cmake' \) -print)
if ((${#cmake_files[@]})); then
  cmake-format --check "${cmake_files[@]}"
fi

preset=${TARVEL_PRESET:-debug}
cmake --preset "$preset"
cmake --build --preset "$preset"
# clang-tidy reads the compile lines and the generated headers the build left.
scripts/tidy.sh "build/$preset"
ctest --preset "$preset" -j "$(nproc)"
# The suites that write on ordinary file systems once more as an ordinary user (as root).
scripts/user-tests.sh "build/$preset"

# A short run of every fuzz target (about a minute together).
scripts/fuzz.sh
