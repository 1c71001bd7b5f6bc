#!/usr/bin/env bash
# The real program as a new user meets it, judged on the X screen itself (not
# through Wine): at 96 and 144 DPI, a first start on image disks (an MBR, a
# GPT and a 4096-byte-sector disk) shows the Windows 11 offer over the main
# window; its close button, clicked, leaves the main window. Each state is
# shot from the display (scripts/xshot) into the screenshot folder, and each
# of the program's windows on it must be painted (not nearly all black). The
# program's log must name no text that the shipped language file lacks.
# Usage: judge-screen.sh WINE_RUN PREFIX PROGRAM_DIR FIXTURES_DIR WORK_DIR SHOTS_DIR
set -euo pipefail
wine_run=$1 prefix=$2 program=$3 fixtures=$4 work=$5 shots=$6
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
  for f in Zeltrix.exe winchk.exe; do ln "$program/$f" "$app/$f" 2>/dev/null || cp "$program/$f" "$app/$f"; done
  cp -r "$program/lang" "$program/html" "$app/"
  for i in recog-mbr recog-gpt recog-4k; do cp --sparse=always "$fixtures/$i.img" "$work/$i-$d.img"; done
  disks=$(printf 'Z:%s;Z:%s;Z:%s?sector=4096' "$work/recog-mbr-$d.img" "$work/recog-gpt-$d.img" "$work/recog-4k-$d.img" | tr / '\\')
  dpi "$d"
  echo "== $d DPI"
  ZELTRIX_DISKS="$disks" xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash -c '
    set -u
    wine_run=$1 prefix=$2 app=$3 here=$4 root=$5 shots=$6 d=$7 work=$8
    "$wine_run" "$prefix" "$app/Zeltrix.exe" >/dev/null 2>&1 &
    screen() { python3 "$here/screen.py" "$@"; }
    waitfor() { # TITLE present|gone
      for _ in $(seq 1 120); do
        if screen windows zeltrix.exe | grep -q " $1\$"; then [ "$2" = present ] && return 0
        else [ "$2" = gone ] && return 0; fi
        sleep 0.5
      done
      return 1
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
      # The offer'"'"'s close button: the right end of its caption band.
      read -r x y w h _ < <(screen windows zeltrix.exe | grep " Windows 11 readiness check$")
      screen click $((x + w - 16 * d / 96)) $((y + 16 * d / 96))
      waitfor "Windows 11 readiness check" gone && echo "ok: the offer closed by its close button" ||
        { echo "FAIL: the offer did not close"; status=1; }
    else
      echo "FAIL: the first start offered no Windows 11 check"; status=1
    fi
    shoot main || status=1
    exit $status' _ "$wine_run" "$prefix" "$app" "$here" "$root" "$shots" "$d" "$work" || fail=1
  stop
  missed=$(cat "$app"/log/*.log 2>/dev/null | tr -d '\0' | grep -c "is missing from the language file" || true)
  if [ "$missed" = 0 ]; then echo "ok: $d DPI: the log names no missing text"
  else cat "$app"/log/*.log | tr -d '\0' | grep "is missing from the language file" | sort -u; echo "FAIL: $d DPI: texts missing"; fail=1; fi
  [ -f "$app/win11.ini" ] && grep -q "Auto=0" "$app/win11.ini" && echo "ok: $d DPI: the offer is marked as made" ||
    { echo "FAIL: $d DPI: win11.ini does not mark the offer as made"; fail=1; }
done
exit $fail
