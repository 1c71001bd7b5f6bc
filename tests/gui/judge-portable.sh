#!/usr/bin/env bash
# Judges the portable copies the tools-panel GUI test (toolspanel_gui_test.cpp)
# made, one per DPI it ran at: the copy in usb/Zeltrix holds the program
# folder's files and folders (reference: the folder as the copy found it)
# byte for byte, and nothing else, except that no folder named log (in any
# case) is copied; what the destination held before stays.
# Usage: judge-portable.sh IMAGES_DIR
set -euo pipefail
dir=$1
fail=0 seen=0
for run in "$dir"/portable-*; do
  [ -d "$run" ] || continue
  seen=1
  name=$(basename "$run")
  copy=$run/usb/Zeltrix
  if [ ! -d "$copy" ]; then
    echo "FAIL: $name: no copy"; fail=1; continue
  fi
  if diff -r -x log -x Log -x LOG "$run/reference" "$copy"; then
    echo "ok: $name: the copy equals the program folder"
  else
    echo "FAIL: $name: the copy differs from the program folder"; fail=1
  fi
  logs=$(find "$copy" -type d -iname log)
  [ -z "$logs" ] && echo "ok: $name: no log folder copied" || { echo "FAIL: $name: copied $logs"; fail=1; }
  [ -f "$run/usb/keep.txt" ] && echo "ok: $name: the destination's own file stays" || { echo "FAIL: $name: keep.txt gone"; fail=1; }
done
[ "$seen" = 1 ] || { echo "FAIL: no portable copies in $dir"; fail=1; }
exit $fail
