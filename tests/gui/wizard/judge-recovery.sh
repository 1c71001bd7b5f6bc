#!/usr/bin/env bash
# Judges the disks the recovery wizard wrote under Wine (test_gui_wizard):
# the table of each recovered copy gives the starts and sizes of the table
# before it was wiped (sfdisk -d), the GPT copy passes sgdisk -v, and every
# volume passes its own checker.
# Usage: judge-recovery.sh IMAGES_DIR FIXTURES_DIR
set -euo pipefail
images=$1 fixtures=$2
status=0
fail() { echo "FAIL: $*"; status=1; }
need() { command -v "$1" >/dev/null || { [ "${CI:-}" = true ] && fail "$1 missing"; echo "skip: $1 missing"; return 1; }; }
for t in sfdisk sgdisk fsck.fat ntfsfix e2fsck fsck.exfat; do need "$t" || exit $status; done
starts_sizes() { sed -n 's/.*start= *\([0-9]*\), size= *\([0-9]*\).*/\1 \2/p' "$1"; }
for img in lost-mbr.img lost-gpt.img lost-noboot.img; do
  copy="$images/recovered-$img"
  [ -f "$copy" ] || { fail "$copy was not written"; continue; }
  sfdisk -d "$copy" >"$copy.after" 2>/dev/null || fail "$img: sfdisk cannot read the table"
  if ! diff <(starts_sizes "$fixtures/$img.sfdisk") <(starts_sizes "$copy.after") >/dev/null; then
    fail "$img: the table differs from the one before the wipe"
    diff <(starts_sizes "$fixtures/$img.sfdisk") <(starts_sizes "$copy.after") || true
  fi
  [ "$img" = lost-gpt.img ] && { sgdisk -v "$copy" >/dev/null 2>&1 || fail "$img: sgdisk -v"; }
  while IFS='|' read -r name start sectors kind label; do
    [ "$name" = "$img" ] || continue
    vol=$(mktemp)
    dd if="$copy" of="$vol" bs=1M iflag=skip_bytes,count_bytes skip=$((start * 512)) count=$((sectors * 512)) status=none
    case $kind in
      fat*) fsck.fat -n "$vol" >/dev/null 2>&1 || fail "$img: fsck.fat -n on $kind at $start" ;;
      ntfs) ntfsfix -n "$vol" >/dev/null 2>&1 || fail "$img: ntfsfix -n at $start" ;;
      ext*) e2fsck -fn "$vol" >/dev/null 2>&1 || fail "$img: e2fsck -fn on $kind at $start" ;;
      exfat) fsck.exfat -n "$vol" >/dev/null 2>&1 || fail "$img: fsck.exfat -n at $start" ;;
    esac
    rm -f "$vol"
  done <"$fixtures/lost-fixtures.txt"
done
# The cancelled runs wrote nothing: the wiped table is still empty.
[ -z "$(sfdisk -d "$images/recovery-cancel.img" 2>/dev/null | grep start=)" ] || fail "a cancelled wizard wrote a table"
[ $status = 0 ] && echo "recovery images: judged"
exit $status
