#!/usr/bin/env bash
# One start of the real program on the X display that judge-screen.sh made
# (scripts/xrun), driven by real input and judged there; see judge-screen.sh.
# Usage: screen-session.sh WINE_RUN PREFIX APP_DIR ROOT SHOTS_DIR DPI WORK_DIR
set -u
wine_run=$1 prefix=$2 app=$3 root=$4 shots=$5 d=$6 work=$7
here=$(cd "$(dirname "$0")" && pwd)
# Wine traces every text the program draws into trace.txt.
ZX_WINE_DEBUG=-all,trace+text "$wine_run" "$prefix" "$app/Zeltrix.exe" >/dev/null 2>"$work/trace-$d.txt" &
screen() { python3 "$here/screen.py" "$@"; }
peek() { "$wine_run" "$prefix" "$app/zxpeek.exe" "$@"; }
lang=$app/lang/en.txt
waitfor() { # TITLE present|gone (at most a minute)
  for _ in $(seq 1 300); do
    if screen windows zeltrix.exe | grep -q " $1\$"; then [ "$2" = present ] && return 0
    else [ "$2" = gone ] && return 0; fi
    sleep 0.2
  done
  return 1
}
# child ID [TITLE [PARENT_ID]]: "x0 y0 x1 y1" of the visible window with
# that id (under the one with PARENT_ID), waited for (at most 20 s).
child() {
  local found
  for _ in $(seq 1 100); do
    found=$(peek tree "${2:-Kavro Zeltrix}" 2>/dev/null | awk -v id="$1" -v parent="${3:-}" '
      { hwnd[$3] = $1 }
      $3 == id && $5 == 1 && (parent == "" || $2 == hwnd[parent]) { print $6, $7, $8, $9; exit }')
    [ -n "$found" ] && { echo "$found"; return 0; }
    sleep 0.2
  done
  return 1
}
clickon() { # ID [TITLE [PARENT_ID]]: a click in its middle
  local x0 y0 x1 y1
  read -r x0 y0 x1 y1 < <(child "$@") || return 1
  screen click $(((x0 + x1) / 2)) $(((y0 + y1) / 2))
}
shoot() { # NAME: the screen once it settled, and the windows on it
  screen stable || echo "note: the screen kept changing"
  python3 "$root/scripts/xshot" "$shots/screen-$1-$d.png"
  screen windows zeltrix.exe >"$work/windows-$1-$d.txt"
  screen black "$shots/screen-$1-$d.png" "$work/windows-$1-$d.txt"
}
status=0
waitfor "Kavro Zeltrix" present || { echo "FAIL: no main window"; exit 1; }
if waitfor "Windows 11 readiness check" present; then
  shoot first-start || status=1
  # The offer's close button: the right end of its caption band.
  read -r x y w h _ < <(screen windows zeltrix.exe | grep " Windows 11 readiness check$")
  screen click $((x + w - 16 * d / 96)) $((y + 16 * d / 96))
  waitfor "Windows 11 readiness check" gone && echo "ok: the offer closed by its close button" ||
    { echo "FAIL: the offer did not close"; status=1; }
else
  echo "FAIL: the first start offered no Windows 11 check"; status=1
fi
shoot main || status=1

# The cards (6788) give way to the list by their close button, which
# sits 31 pixels left of the pane's right edge, 15 below its top.
if read -r x0 y0 x1 y1 < <(child 6788); then
  screen click $((x1 - 31)) $((y0 + 15))
fi
if read -r _ < <(child 1314); then
  shoot list || status=1
  header=$(peek tree "Kavro Zeltrix" | awk '$3 == 1314 && $5 == 1 { print $1; exit }')
  peek header "$header" >"$work/header-$d.txt" || status=1
else
  echo "FAIL: the cards' close button gave no partition list"; status=1
fi

# The Apply badge as the program draws it for the counts 1 to 9, and
# where it sits: the top right of the Apply button (32783).
peek badge 1 9 >"$work/badges-$d.txt" || status=1
read -r ax0 ay0 ax1 ay1 < <(child 32783)
hide() { # BLOCK: the block of disk 0 (panel 9501), then Hide (32132) in the side bar, then OK
  local title
  title=$(screen text "$lang" 0053)
  clickon "$1" "Kavro Zeltrix" 9501 && clickon 32132 || return 1
  waitfor "$title" present || { echo "FAIL: no dialog \"$title\""; return 1; }
  clickon 1 "$title" && waitfor "$title" gone
}
step() { # NAME COUNT ACTION...
  local name=$1 count=$2
  shift 2
  "$@" || { echo "FAIL: step \"$name\" could not be taken"; status=1; return; }
  # The pointer rests below the disk map, away from every button.
  screen move 640 $((ay0 + 960))
  screen badge $((ax1 - 21)) "$ay0" "$work/badges-$d.txt" "$count" | sed "s/^\([a-zA-Z]*\): /\1: $name: /" |
    tee "$work/step.txt"
  grep -q "^ok" "$work/step.txt" || status=1
}
step "first hidden" 1 hide 8790
step "second hidden" 2 hide 8791
step "undo" 1 clickon 32781
step "redo" 2 clickon 32782
step "third hidden" 3 hide 8792
shoot queued || status=1
exit $status
