#!/usr/bin/env bash
# Runs a GUI test program of the windows build on a virtual X display, then
# its layout tests (names containing "Layout") once more at 144 DPI.
# Usage: run-gui.sh WINE_RUN TEMPLATE PREFIX PROGRAM [ARGS...]
# TEMPLATE is the GUI tests' made prefix (wine-prefix --gui: windows without
# a window manager, Wine's own fonts); PREFIX, the program's own, is a fresh
# copy of it on every run, so that no earlier run (its DPI, what its tests
# left in the registry and the Windows folder) and no other GUI program
# running beside this one reaches the tests. Wine reads the DPI
# (HKCU\Control Panel\Desktop, LogPixels) when its server starts, so the
# server is stopped around each change of it.
set -euo pipefail
wine_run=$1 template=$2 prefix=$3; shift 3
bash "$(dirname "$wine_run")/wine-prefix" "$template" --gui
# Whatever a test opens by mistake never reaches a browser of the host.
export ZX_WINE_OVERRIDES="winebrowser.exe="
stop() { WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true; }
# Copied under the template's lock (shared: copies may run side by side, but
# never while wine-prefix makes it again). Wine's own programs, libraries,
# tables and fonts (nearly all of a prefix's 700 MB, never written by a test)
# are linked to the template's; every other file is a copy of the program's own.
shared='.*\.\(dll\|exe\|sys\|drv\|ocx\|cpl\|acm\|ax\|ds\|tlb\|nls\|ttf\)'
fresh() {
(
  flock -s 9
  [ -d "$prefix" ] && stop
  # A server that was just stopped may still be closing its files.
  rm -rf "$prefix" 2>/dev/null || { sleep 2; rm -rf "$prefix"; }
  mkdir -p "$prefix"
  cd "$template"
  find . -type d -print0 | (cd "$prefix" && xargs -0 mkdir -p)
  find . -type f -iregex "$shared" -print0 | xargs -0 -r cp -l --parents -t "$prefix"
  find . ! -type d ! -iregex "$shared" -print0 | xargs -0 -r cp -a --parents -t "$prefix"
) 9>"$template.lock"
}
fresh
dpi() { "$wine_run" "$prefix" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1; stop; }
# Each pass has a limit of its own, well inside ctest's for the program: a
# hang outside the tests (Wine's start, the display) fails the pass by name.
xrun=$(dirname "$0")/../../scripts/xrun
pass() { timeout -k 10 "${ZX_GUI_PASS_LIMIT:-900}" bash "$xrun" -s "-screen 0 1280x1024x24" "$wine_run" "$prefix" "$@"; }
# A pass whose program ended abnormally (a crash: neither its tests'
# failure, 1, nor a hung test, 3, nor a time limit) runs once more in a
# fresh copy of the prefix, its first end printed. Seen rarely, at no test
# of its own, in passes of programs that start many threads (one: a call to
# an address on the heap in a late thread); the crashes that came often, in
# the heap's free list, were the window layer's thread_local maps, freed
# before their destructors ran.
# run_pass DPI ARGS...
run_pass() {
  local d=$1 rc=0
  shift
  pass "$@" || rc=$?
  if [ $rc -ne 0 ] && [ $rc -ne 1 ] && [ $rc -ne 3 ] && [ $rc -ne 124 ] && [ $rc -ne 137 ]; then
    echo "== the pass ended abnormally with $rc: it runs once more"
    stop
    fresh
    [ "$d" = 96 ] || dpi "$d"
    rc=0
    pass "$@" || rc=$?
  fi
  return $rc
}
status=0
run_pass 96 "$@" || { status=$?; echo "== the pass ended with $status"; }
stop
dpi 144
echo "== layout tests at 144 DPI"
run_pass 144 "$@" --gtest_filter='*Layout*' || { status=$?; echo "== the pass ended with $status"; }
# The virtual display is gone: nothing of this prefix's Wine session may outlive it.
stop
exit $status
