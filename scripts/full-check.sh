#!/usr/bin/env bash
# The checks that cost too much for CI (CI runs .ci/run, that is scripts/test.sh, and must stay
# within 15 minutes on two cores). Each check is a function check_<name> below, listed in
# "checks"; they run one after the other, and a failed one does not stop the next.
# Usage: scripts/full-check.sh [check ...]   (default: every check)
# They check the last commit (HEAD), not uncommitted changes.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

checks=(reproducible tidy_tests)
# Taken once: a commit made while the checks run changes nothing of theirs.
head=$(git rev-parse HEAD)

# A fresh clone of the checked commit at $1, with nothing of this work tree's builds or changes.
clone_head() {
  git clone -q --no-checkout "$root" "$1"
  git -C "$1" checkout -q --detach "$head"
}

# Says where two packages differ: the first byte, the ar members with their times, the files
# and their times inside, and how many bytes of each differing file.
show_package_difference() {
  local a=$1 b=$2 dir=$3 member file listing any=0
  echo "first difference: $(cmp "$a" "$b" 2>&1 | head -n 1)"
  echo "ar members, first package then second (ar tv):"
  ar tv "$a" | sed 's/^/  1: /'
  ar tv "$b" | sed 's/^/  2: /'
  mkdir -p "$dir/ar1" "$dir/ar2"
  (cd "$dir/ar1" && ar x "$a")
  (cd "$dir/ar2" && ar x "$b")
  for member in $(ar t "$a"); do
    if cmp -s "$dir/ar1/$member" "$dir/ar2/$member"; then
      echo "  $member: same"
    else
      echo "  $member: differs ($(cmp -l "$dir/ar1/$member" "$dir/ar2/$member" 2>/dev/null |
        wc -l) bytes at equal offsets; $(file -b "$dir/ar1/$member" | cut -c1-100))"
    fi
  done
  echo "files of the package whose listing differs (dpkg-deb -c; < first, > second):"
  listing=$(diff <(dpkg-deb -c "$a") <(dpkg-deb -c "$b") | grep '^[<>]' || true)
  if [[ -n $listing ]]; then sed 's/^/  /' <<<"$listing"; else echo "  none"; fi
  dpkg-deb -R "$a" "$dir/tree1"
  dpkg-deb -R "$b" "$dir/tree2"
  echo "files whose contents differ:"
  while IFS= read -r file; do
    any=1
    file=${file#"$dir/tree1"}
    echo "  $file: $(cmp -l "$dir/tree1$file" "$dir/tree2$file" 2>/dev/null | wc -l) bytes differ"
  done < <(diff -rq "$dir/tree1" "$dir/tree2" 2>/dev/null |
    sed -n 's/^Files \(.*\) and .* differ$/\1/p')
  ((any)) || echo "  none"
  if command -v diffoscope >/dev/null; then
    echo "diffoscope:"
    diffoscope "$a" "$b" | head -n 200 || true
  fi
}

# The Debian package, made twice by scripts/package.sh in two clones of HEAD at two different
# paths and at two different times, must be the same byte for byte.
check_reproducible() {
  local work first second dir deb deb1 deb2 n
  work=$(mktemp -d /tmp/tarvel-full-check.XXXXXX)
  # Paths of unequal length, so that a build path that reaches the package shows.
  first=$work/one/tarvel
  second=$work/second-clone/tarvel
  for dir in "$first" "$second"; do
    clone_head "$dir"
    echo "scripts/package.sh in $dir (log: $dir.log)"
    # Each clone works out its own SOURCE_DATE_EPOCH, as a packager's build would; a compiler
    # cache could hand the second build the first one's objects.
    if ! (cd "$dir" && env -u SOURCE_DATE_EPOCH -u CMAKE_CXX_COMPILER_LAUNCHER \
      scripts/package.sh) >"$dir.log" 2>&1; then
      tail -n 30 "$dir.log"
      echo "reproducible: scripts/package.sh failed in $dir (left in place)"
      return 1
    fi
  done
  deb1=$(echo "$first"/build/package/tarvel_*.deb)
  deb2=$(echo "$second"/build/package/tarvel_*.deb)
  for deb in "$deb1" "$deb2"; do
    [[ -f $deb ]] || { echo "reproducible: no package at $deb"; return 1; }
  done
  if cmp -s "$deb1" "$deb2"; then
    n=$(stat -c %s "$deb1")
    echo "reproducible: the two packages are the same byte for byte ($n bytes, sha256" \
      "$(sha256sum "$deb1" | cut -d' ' -f1))"
    rm -rf "$work"
    return 0
  fi
  echo "reproducible: the two packages differ"
  echo "  1: $deb1"
  echo "  2: $deb2"
  show_package_difference "$deb1" "$deb2" "$work/compare"
  echo "(the clones, their logs and the unpacked packages are left in $work)"
  return 1
}

# clang-tidy on the tests and the benchmarks (scripts/tidy.sh --tests), which would take the test
# script about as long again as the program's sources it checks. In a clone of HEAD configured
# with the debug preset; of the build only the targets that run moc and uic, whose output the
# sources include (they build the libraries they depend on first).
check_tidy_tests() {
  local work dir targets
  work=$(mktemp -d /tmp/tarvel-full-check.XXXXXX)
  dir=$work/tarvel
  clone_head "$dir"
  echo "configuring $dir and running moc and uic (log: $dir.log)"
  if ! (cd "$dir" && cmake --preset debug) >"$dir.log" 2>&1; then
    tail -n 30 "$dir.log"
    echo "tidy_tests: cmake --preset debug failed in $dir (left in place)"
    return 1
  fi
  mapfile -t targets < <(ninja -C "$dir/build/debug" -t targets all |
    sed -n 's/^\([^/:]*_autogen\): phony$/\1/p')
  if ((${#targets[@]})) &&
    ! cmake --build "$dir/build/debug" --target "${targets[@]}" >>"$dir.log" 2>&1; then
    tail -n 30 "$dir.log"
    echo "tidy_tests: building ${targets[*]} failed in $dir (left in place)"
    return 1
  fi
  if ! "$dir/scripts/tidy.sh" --tests build/debug; then
    echo "tidy_tests: clang-tidy found the above in the tests or the benchmarks"
    rm -rf "$work"
    return 1
  fi
  echo "tidy_tests: no findings"
  rm -rf "$work"
}

wanted=("$@")
((${#wanted[@]})) || wanted=("${checks[@]}")
for name in "${wanted[@]}"; do
  if ! declare -F "check_$name" >/dev/null; then
    echo "no check named $name; the checks: ${checks[*]}" >&2
    exit 2
  fi
done
if [[ -n $(git status --porcelain --untracked-files=no) ]]; then
  echo "note: uncommitted changes are not checked"
fi
echo "checking commit $head"

passed=() failed=()
for name in "${wanted[@]}"; do
  echo "== $name"
  start=$SECONDS
  if "check_$name"; then passed+=("$name"); else failed+=("$name"); fi
  echo "== $name: $((SECONDS - start)) s"
done
echo "full check: ${#passed[@]} passed, ${#failed[@]} failed${failed:+ (${failed[*]})}"
((${#failed[@]} == 0))
