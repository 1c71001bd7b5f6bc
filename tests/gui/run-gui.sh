#!/usr/bin/env bash
# Runs a GUI test program of the windows build on a virtual X display.
# Usage: run-gui.sh WINE_RUN PREFIX PROGRAM [ARGS...]
# The tests get a Wine prefix of their own, made for windows without a window
# manager and with Wine's own fonts (wine-prefix --gui).
set -euo pipefail
wine_run=$1 prefix=$2; shift 2
[ -f "$prefix/.zx-recipe" ] || bash "$(dirname "$wine_run")/wine-prefix" "$prefix" --gui
status=0
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$wine_run" "$prefix" "$@" || status=$?
# The virtual display is gone: nothing of this prefix's Wine session may outlive it.
WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
exit $status
