#!/usr/bin/env bash
# Runs a GUI test program of the windows build on a virtual X display, then
# its layout tests (names containing "Layout") once more at 144 DPI.
# Usage: run-gui.sh WINE_RUN PREFIX PROGRAM [ARGS...]
# The tests get a Wine prefix of their own, made for windows without a window
# manager and with Wine's own fonts (wine-prefix --gui). Wine reads the DPI
# (HKCU\Control Panel\Desktop, LogPixels) when its server starts, so the
# server is stopped around each change of it.
set -euo pipefail
wine_run=$1 prefix=$2; shift 2
# Whatever a test opens by mistake never reaches a browser of the host.
export ZX_WINE_OVERRIDES="winebrowser.exe="
[ -f "$prefix/.zx-recipe" ] || bash "$(dirname "$wine_run")/wine-prefix" "$prefix" --gui
stop() { WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true; }
dpi() { "$wine_run" "$prefix" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1; stop; }
status=0
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$wine_run" "$prefix" "$@" || status=$?
stop
dpi 144
echo "== layout tests at 144 DPI"
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$wine_run" "$prefix" "$@" --gtest_filter='*Layout*' || status=$?
dpi 96
# The virtual display is gone: nothing of this prefix's Wine session may outlive it.
stop
exit $status
