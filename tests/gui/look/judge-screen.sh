#!/usr/bin/env bash
# The real program as a new user meets it, judged on the X screen itself (not
# through Wine): at 96 and 144 DPI, one start each on image disks (an MBR, a
# GPT and a 4096-byte-sector disk).
# - The first start shows the Windows 11 offer over the main window; its
#   close button, clicked, leaves the main window with its cards.
# - The cards' close button gives the partition list: every column of its
#   header has a caption, drawn where the screenshot shows it.
# - Five steps by real clicks (hide a partition through the side bar and its
#   dialog, a second one, Undo, Redo, a third one): after each the Apply
#   badge on the screen is, pixel for pixel, the count of the queue as the
#   program draws it.
# - Among all texts the program drew (Wine's "text" trace) none is a number
#   after a colon without its word (": 200.00MB").
# Each state is shot from the display (scripts/xshot) into the screenshot
# folder, each of the program's windows on it must be painted (not nearly
# all black), and the program's log must name no text that the shipped
# language file lacks. zxpeek reads the program's windows and header.
# Usage: judge-screen.sh WINE_RUN PREFIX PROGRAM_DIR FIXTURES_DIR WORK_DIR SHOTS_DIR ZXPEEK
set -euo pipefail
wine_run=$1 prefix=$2 program=$3 fixtures=$4 work=$5 shots=$6 peek=$7
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
[ -f "$prefix/.zx-recipe" ] || bash "$(dirname "$wine_run")/wine-prefix" "$prefix" --gui
stop() { WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true; }
dpi() { "$wine_run" "$prefix" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1; stop; }
trap 'stop; dpi 96' EXIT
mkdir -p "$shots"
fail=0
for d in 96 144; do
  # A program folder of its own: the first start writes its settings there.
  app=$work/app-$d
  rm -rf "$app" && mkdir -p "$app"
  for f in "$program/Zeltrix.exe" "$program/winchk.exe" "$peek"; do
    ln "$f" "$app/" 2>/dev/null || cp "$f" "$app/"
  done
  cp -r "$program/lang" "$program/html" "$app/"
  for i in recog-mbr recog-gpt recog-4k; do cp --sparse=always "$fixtures/$i.img" "$work/$i-$d.img"; done
  disks=$(printf 'Z:%s;Z:%s;Z:%s?sector=4096' "$work/recog-mbr-$d.img" "$work/recog-gpt-$d.img" "$work/recog-4k-$d.img" | tr / '\\')
  dpi "$d"
  echo "== $d DPI"
  ZELTRIX_DISKS="$disks" bash "$here/../../../scripts/xrun" -s "-screen 0 1280x1024x24" \
    bash "$here/screen-session.sh" "$wine_run" "$prefix" "$app" "$root" "$shots" "$d" "$work" || fail=1
  stop
  if [ -s "$work/header-$d.txt" ]; then
    python3 "$here/screen.py" columns "$shots/screen-list-$d.png" "$work/header-$d.txt" "$app/lang/en.txt" \
      "$work/trace-$d.txt" | sed "s/^\([a-zA-Z]*\): /\1: $d DPI: /" | tee "$work/columns.txt" || true
    if grep -q "^FAIL" "$work/columns.txt"; then fail=1; fi
  else
    echo "FAIL: $d DPI: the header's columns were not read"; fail=1
  fi
  python3 "$here/screen.py" texts "$work/trace-$d.txt" | sed "s/^\([a-zA-Z]*\): /\1: $d DPI: /" |
    tee "$work/texts.txt" || true
  if grep -q "^FAIL" "$work/texts.txt"; then fail=1; fi
  missed=$(cat "$app"/log/*.log 2>/dev/null | tr -d '\0' | grep -c "is missing from the language file" || true)
  if [ "$missed" = 0 ]; then echo "ok: $d DPI: the log names no missing text"
  else cat "$app"/log/*.log | tr -d '\0' | grep "is missing from the language file" | sort -u; echo "FAIL: $d DPI: texts missing"; fail=1; fi
  [ -f "$app/win11.ini" ] && grep -q "Auto=0" "$app/win11.ini" && echo "ok: $d DPI: the offer is marked as made" ||
    { echo "FAIL: $d DPI: win11.ini does not mark the offer as made"; fail=1; }
done
exit $fail
