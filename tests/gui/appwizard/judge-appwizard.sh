#!/usr/bin/env bash
# The moving page's runs under Wine, judged on the host after the program
# has ended: every item is where it was (diff -r against the copy made
# before), nothing is left at the target, and the databases the program
# wrote (copied beside each tree) pass the host's sqlite3: no task, and one
# failed move per attempt with the text the user was shown. The whole
# application road (registered application, source page, application page,
# moving page) leaves its tree the same way: the one application's folder
# as it was, nothing at the target, one failed move and no task.
# Usage: judge-appwizard.sh GUI-IMAGES-DIR
set -euo pipefail
images=$1
command -v sqlite3 >/dev/null || { echo "judge-appwizard: sqlite3 is missing (scripts/setup installs it)" >&2; exit 1; }
shopt -s nullglob
dirs=("$images"/appwizard-move-*)
[ ${#dirs[@]} -gt 0 ] || { echo "judge-appwizard: no run left its trees in $images" >&2; exit 1; }
fail=0
check() {  # file, statement, expected output
  local got
  got=$(sqlite3 -batch "$1" "$2" 2>&1) || true
  if [ "$got" != "$3" ]; then
    echo "judge-appwizard: $1: $2 gave '$got', expected '$3'" >&2
    fail=1
  fi
}
for d in "${dirs[@]}"; do
  name=$(basename "$d")
  diff -r --no-dereference "$d/ref" "$d/src" || { echo "judge-appwizard: $name: the items changed" >&2; fail=1; }
  left=$(find "$d/dst" -type f | wc -l)
  [ "$left" -eq 0 ] || { echo "judge-appwizard: $name: $left files left at the target" >&2; fail=1; }
  ls "$d/src" | grep -q '_[0-9]' && { echo "judge-appwizard: $name: a renamed-aside folder is left" >&2; fail=1; }
  for f in ExpandLog.meta ExpandTasks.meta; do
    [ -f "$d/$f" ] || { echo "judge-appwizard: $name: $f was not copied" >&2; fail=1; continue; }
    check "$d/$f" "PRAGMA integrity_check" "ok"
  done
  [ -f "$d/ExpandLog.meta" ] || continue
  mine="instr(ORIGPATH, '$name\\src\\') > 0"
  check "$d/ExpandLog.meta" "SELECT APPNAME, RESULT, OPERATETYPE, RESULTINFO FROM EXPANDLOGS WHERE $mine ORDER BY rowid" \
"Alpha Tool|0|0|An unknown error occurred.
Beta Suite|0|0|An unknown error occurred.
Alpha Tool|0|0|An unknown error occurred."
  check "$d/ExpandLog.meta" "SELECT count(*) FROM EXPANDLOGS WHERE $mine AND instr(DESTPATH, '$name\\dst\\') = 0" "0"
  check "$d/ExpandTasks.meta" "SELECT count(*) FROM TASKS WHERE $mine" "0"
done
roads=("$images"/appwizard-road-*)
[ ${#roads[@]} -gt 0 ] || { echo "judge-appwizard: the application road left no tree in $images" >&2; exit 1; }
for d in "${roads[@]}"; do
  name=$(basename "$d")
  diff -r --no-dereference "$d/ref" "$d/src" || { echo "judge-appwizard: $name: the application's folder changed" >&2; fail=1; }
  [ "$(cd "$d/ref" && find . -type f -exec sha256sum {} + | sort)" = "$(cd "$d/src" && find . -type f -exec sha256sum {} + | sort)" ] ||
    { echo "judge-appwizard: $name: the files' hashes differ" >&2; fail=1; }
  left=$(find "$d/dst" -type f | wc -l)
  [ "$left" -eq 0 ] || { echo "judge-appwizard: $name: $left files left at the target" >&2; fail=1; }
  ls "$d/src" | grep -q '_[0-9]' && { echo "judge-appwizard: $name: a renamed-aside folder is left" >&2; fail=1; }
  for f in ExpandLog.meta ExpandTasks.meta; do
    [ -f "$d/$f" ] || { echo "judge-appwizard: $name: $f was not copied" >&2; fail=1; continue; }
    check "$d/$f" "PRAGMA integrity_check" "ok"
  done
  [ -f "$d/ExpandLog.meta" ] && [ -f "$d/ExpandTasks.meta" ] || continue
  mine="instr(ORIGPATH, '$name\\src\\ZxRoad') > 0"
  check "$d/ExpandLog.meta" "SELECT APPNAME, RESULT, OPERATETYPE, RESULTINFO FROM EXPANDLOGS WHERE $mine ORDER BY rowid" \
"Zx Road|0|0|An unknown error occurred."
  check "$d/ExpandLog.meta" "SELECT count(*) FROM EXPANDLOGS WHERE APPNAME = 'Zx Road'" "1"
  check "$d/ExpandTasks.meta" "SELECT count(*) FROM TASKS WHERE $mine OR APPNAME = 'Zx Road'" "0"
done
folders=("$images"/appwizard-folders-*)
[ ${#folders[@]} -gt 0 ] || { echo "judge-appwizard: the folder road left no tree in $images" >&2; exit 1; }
for d in "${folders[@]}"; do
  name=$(basename "$d")
  diff -r --no-dereference "$d/ref" "$d/src" || { echo "judge-appwizard: $name: the folders changed" >&2; fail=1; }
  [ "$(cd "$d/ref" && find . -type f -exec sha256sum {} + | sort)" = "$(cd "$d/src" && find . -type f -exec sha256sum {} + | sort)" ] ||
    { echo "judge-appwizard: $name: the files' hashes differ" >&2; fail=1; }
  left=$(find "$d/dst" -type f | wc -l)
  [ "$left" -eq 0 ] || { echo "judge-appwizard: $name: $left files left at the target" >&2; fail=1; }
  ls "$d/src" | grep -q '_[0-9]' && { echo "judge-appwizard: $name: a renamed-aside folder is left" >&2; fail=1; }
  for f in ExpandLog.meta ExpandTasks.meta; do
    [ -f "$d/$f" ] || { echo "judge-appwizard: $name: $f was not copied" >&2; fail=1; continue; }
    check "$d/$f" "PRAGMA integrity_check" "ok"
  done
  [ -f "$d/ExpandLog.meta" ] && [ -f "$d/ExpandTasks.meta" ] || continue
  # One failed move of the one folder left in the list (the removed one and
  # the inner one replaced by it are never tried), bound for C:'s migration folder.
  mine="instr(ORIGPATH, '$name\\src\\') > 0"
  check "$d/ExpandLog.meta" "SELECT APPNAME, RESULT, OPERATETYPE, RESULTINFO FROM EXPANDLOGS WHERE $mine ORDER BY rowid" \
"ZxFolder|0|0|An unknown error occurred."
  check "$d/ExpandLog.meta" "SELECT count(*) FROM EXPANDLOGS WHERE $mine AND instr(DESTPATH, 'C:\\kvzx_migra\\Z\\') = 1" "1"
  check "$d/ExpandTasks.meta" "SELECT count(*) FROM TASKS WHERE $mine" "0"
done
[ "$fail" -eq 0 ] && echo "judge-appwizard: ${#dirs[@]} runs: items in place, failures logged, no task; ${#roads[@]} application roads and ${#folders[@]} folder roads rolled back"
exit "$fail"
