#!/usr/bin/env bash
# The app mover's two databases as the program writes them (under Wine in the
# windows build), judged by the host's sqlite3 after the program has ended:
# integrity, UTF-16LE text, one row per item, the texts as written.
# Usage: appdb-files.sh TEST-PROGRAM WORK-DIR [RUNNER...]
set -euo pipefail
program=$1; work=$2; shift 2
command -v sqlite3 >/dev/null || { echo "appdb-files: sqlite3 is missing (scripts/setup installs it)" >&2; exit 1; }
rm -rf "$work"; mkdir -p "$work"
work=$(cd "$work" && pwd)
if [ $# -gt 0 ]; then
  export ZX_APPDB_OUT="Z:${work//\//\\}"  # the same folder as Wine names it
else
  export ZX_APPDB_OUT="$work"
fi
cd "$(dirname "$program")"
"$@" "$program" --gtest_brief=1 --gtest_filter='AppDbFiles.*'

fail=0
check() {  # file, statement, expected output
  local got
  got=$(sqlite3 -batch "$work/RIRUVUR/$1" "$2" 2>&1) || true
  if [ "$got" != "$3" ]; then
    echo "appdb-files: $1: $2 gave '$got', expected '$3'" >&2
    fail=1
  fi
}
for f in ExpandTasks.meta ExpandLog.meta; do
  [ -f "$work/RIRUVUR/$f" ] || { echo "appdb-files: $f was not written" >&2; exit 1; }
  check "$f" "PRAGMA integrity_check" "ok"
  check "$f" "PRAGMA encoding" "UTF-16le"
done
check ExpandTasks.meta "SELECT count(*), count(DISTINCT ORIGPATH) FROM TASKS" "3|3"
check ExpandTasks.meta "SELECT APPNAME FROM TASKS WHERE FILESIZE = 3072" "😀 中 100%"
check ExpandLog.meta "SELECT count(*), sum(RESULT) FROM EXPANDLOGS" "3|2"
check ExpandLog.meta "SELECT RESULTINFO FROM EXPANDLOGS WHERE rowid = 2" "-- x'); DROP TABLE TASKS; --"
[ "$fail" -eq 0 ] && echo "appdb-files: both databases pass"
exit "$fail"
