#!/usr/bin/env bash
# pair-update prints the update's failures also when the stamp cannot be written after them, and
# what its patterns left out; it refuses a pattern it cannot use.
# Usage: pair_update_cli_test.sh PATH-TO-pair-update
set -euo pipefail
tool=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/src" "$dir/tgt" "$dir/tgt/Tarvel.ini"  # a directory where the stamp would go
ln -s nowhere "$dir/src/link"
status=0
"$tool" "$dir/src" "$dir/tgt" >"$dir/out" 2>"$dir/err" || status=$?
cat "$dir/out" "$dir/err"
[[ $status -eq 1 ]] || { echo "exit status $status, expected 1"; exit 1; }
grep -qx 'failed: link: symbolic link, not followed' "$dir/out" || { echo "failure line missing"; exit 1; }
grep -qx "error: Unable to write to $dir/tgt/Tarvel.ini" "$dir/err" || { echo "error line missing"; exit 1; }

# --subdirs walks the tree and names what it could not do by its path inside the pair.
rm -rf "$dir/src" "$dir/tgt"
mkdir -p "$dir/src/a/b" "$dir/tgt/a"
echo deep >"$dir/src/a/b/f"
ln -s nowhere "$dir/src/a/link"
"$tool" --subdirs "$dir/src" "$dir/tgt" >"$dir/out"
cat "$dir/out"
grep -qx 'result: false' "$dir/out" || { echo "result line missing"; exit 1; }
grep -qx 'failed: a/link: symbolic link, not followed' "$dir/out" || { echo "deep failure line missing"; exit 1; }
[[ $(cat "$dir/tgt/a/b/f") == deep ]] || { echo "deep file not copied"; exit 1; }
# Without --subdirs a folder is left alone: false, as the update's rule has it, and said to be
# only that.
mkdir "$dir/src/new"
"$tool" "$dir/src" "$dir/tgt" >"$dir/out"
cat "$dir/out"
grep -qx 'result: false (only folders left alone without --subdirs)' "$dir/out" ||
  { echo "folders-only result line missing"; exit 1; }
grep -qx 'failed: new: a directory, left alone without --subdirs' "$dir/out" ||
  { echo "folder line missing"; exit 1; }
status=0
"$tool" --subdir "$dir/src" "$dir/tgt" >/dev/null 2>&1 || status=$?
[[ $status -eq 2 ]] || { echo "unknown option: exit status $status, expected 2"; exit 1; }
# A name from the disk cannot forge a line of the output: one message a line, names escaped.
rm -rf "$dir/src" "$dir/tgt"
mkdir "$dir/src" "$dir/tgt"
ln -s nowhere "$dir/src/"$'x\nresult: true'
ln -s nowhere "$dir/src/"$'back\\slash\x1b[2J\xff'
"$tool" "$dir/src" "$dir/tgt" >"$dir/out"
cat "$dir/out"
[[ $(wc -l <"$dir/out") -eq 3 ]] || { echo "a name broke a line"; exit 1; }
grep -qx 'result: false' "$dir/out" || { echo "result line missing"; exit 1; }
grep -qxF 'failed: x\nresult: true: symbolic link, not followed' "$dir/out" ||
  { echo "line break not escaped"; exit 1; }
grep -qxF 'failed: back\\slash\x1b[2J\xff: symbolic link, not followed' "$dir/out" ||
  { echo "control or invalid byte not escaped"; exit 1; }
# A trash passed over is named: here the home trash, which others can write to.
rm -rf "$dir/src" "$dir/tgt"
mkdir -p "$dir/src" "$dir/tgt" "$dir/data/Trash"
chmod 0777 "$dir/data/Trash"
echo old >"$dir/tgt/f"
touch -d 2020-01-01 "$dir/tgt/f"
echo new >"$dir/src/f"  # the source was never stamped: the target's version is kept
XDG_DATA_HOME="$dir/data" "$tool" "$dir/src" "$dir/tgt" >"$dir/out"
cat "$dir/out"
grep -qx "trash passed over: $dir/data/Trash: others can write to it" "$dir/out" ||
  { echo "refused trash not named"; exit 1; }
[[ $(cat "$dir/tgt/f") == old ]] || { echo "the edit was replaced without a trash"; exit 1; }
# Patterns: what each left out is counted, the systems' folders too; a line that cannot be used
# is named, and then nothing is done.
rm -rf "$dir/src" "$dir/tgt"
mkdir -p "$dir/src/build/x" "$dir/src/.Trash-1000/files" "$dir/tgt"
touch "$dir/src/a.tmp" "$dir/src/B.TMP" "$dir/src/keep.txt" "$dir/src/build/x/f"
"$tool" --subdirs --exclude '*.tmp' --exclude '# not a pattern' --exclude 'build/' \
  "$dir/src" "$dir/tgt" >"$dir/out"
cat "$dir/out"
grep -qx 'result: true' "$dir/out" || { echo "result line missing"; exit 1; }
grep -qxF 'left out by *.tmp: 2' "$dir/out" || { echo "pattern count missing"; exit 1; }
grep -qxF 'left out by build/: 1' "$dir/out" || { echo "folder count missing"; exit 1; }
grep -qxF "left out, a system's trash or own folder: 1" "$dir/out" ||
  { echo "system folder count missing"; exit 1; }
[[ $(find "$dir/tgt" -mindepth 1 -maxdepth 1 -printf '%f\n' | sort | tr '\n' ' ') == 'Tarvel.ini keep.txt ' ]] ||
  { echo "a left-out entry reached the target"; exit 1; }
rm -rf "$dir/tgt"
mkdir "$dir/tgt"
status=0
"$tool" --exclude '*.tmp' --exclude / --exclude 'a//b' "$dir/src" "$dir/tgt" >"$dir/out" \
  2>"$dir/err" || status=$?
cat "$dir/out" "$dir/err"
[[ $status -eq 2 ]] || { echo "unusable pattern: exit status $status, expected 2"; exit 1; }
grep -qxF 'error: unusable pattern: /: names nothing' "$dir/err" ||
  { echo "lone slash not named"; exit 1; }
grep -qxF 'error: unusable pattern: a//b: an empty name between slashes' "$dir/err" ||
  { echo "empty name not named"; exit 1; }
[[ -z $(ls -A "$dir/tgt") ]] || { echo "something was done despite an unusable pattern"; exit 1; }
status=0
"$tool" "$dir/src" "$dir/tgt" --exclude >/dev/null 2>&1 || status=$?
[[ $status -eq 2 ]] || { echo "--exclude without a pattern: exit status $status, expected 2"; exit 1; }
echo PASS
