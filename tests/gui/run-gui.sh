#!/usr/bin/env bash
# Runs a GUI test program of the windows build on a virtual X display.
# Usage: run-gui.sh WINE_RUN PREFIX PROGRAM [ARGS...]
# The tests get a Wine prefix of their own, in which Wine draws the windows'
# frames itself and handles their placement (no window manager runs on the
# virtual display; waiting for one costs seconds per window), and has the
# fonts that Wine ships installed (Tahoma, Marlett...), so text looks the same
# on every machine.
set -euo pipefail
wine_run=$1 prefix=$2; shift 2
if [ ! -f "$prefix/.zx-gui-ready" ]; then
  "$wine_run" "$prefix" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
  "$wine_run" "$prefix" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  fonts="$prefix/drive_c/windows/Fonts"
  if [ -d /usr/share/wine/fonts ] && [ -d "$fonts" ]; then
    cp -n /usr/share/wine/fonts/*.ttf "$fonts/" 2>/dev/null || true
  fi
  touch "$prefix/.zx-gui-ready"
fi
status=0
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$wine_run" "$prefix" "$@" || status=$?
# The virtual display is gone: nothing of this prefix's Wine session may outlive it.
WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
exit $status
