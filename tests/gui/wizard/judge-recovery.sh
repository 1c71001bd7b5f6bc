#!/usr/bin/env bash
# Judges the disks the recovery wizard wrote under Wine (test_gui_wizard):
# the table of each recovered copy gives the starts and sizes of the table
# before it was wiped (sfdisk -d), every partition carries the type the
# wizard gives its file system (sfdisk's type= on MBR: 1 FAT12, 6 FAT16,
# b FAT32, 7 NTFS and exFAT, 83 ext, 82 swap; sgdisk -p's code on GPT: 8300
# ext, 8200 swap, 0700 any other), the GPT copy passes sgdisk -v, and every
# volume passes its own checker.
# Usage: judge-recovery.sh IMAGES_DIR FIXTURES_DIR
set -euo pipefail
images=$1 fixtures=$2
status=0
fail() { echo "FAIL: $*"; status=1; }
need() { command -v "$1" >/dev/null || { [ "${CI:-}" = true ] && fail "$1 missing"; echo "skip: $1 missing"; return 1; }; }
for t in sfdisk sgdisk fsck.fat ntfsfix e2fsck fsck.exfat; do need "$t" || exit $status; done
starts_sizes() { sed -n 's/.*start= *\([0-9]*\), size= *\([0-9]*\).*/\1 \2/p' "$1"; }
mbr_type() {
  case $1 in fat12) echo 1 ;; fat16) echo 6 ;; fat32) echo b ;; ntfs|exfat) echo 7 ;; ext*) echo 83 ;; swap) echo 82 ;; esac
}
gpt_code() {
  case $1 in ext*) echo 8300 ;; swap) echo 8200 ;; *) echo 0700 ;; esac
}
# The copy each road wrote, and the fixture it was made from.
for pair in recovered-lost-mbr.img:lost-mbr.img recovered-lost-gpt.img:lost-gpt.img \
            recovered-lost-noboot.img:lost-noboot.img recovered-keys-lost-mbr.img:lost-mbr.img; do
  copy="$images/${pair%%:*}" img=${pair#*:}
  [ -f "$copy" ] || { fail "$copy was not written"; continue; }
  sfdisk -d "$copy" >"$copy.after" 2>/dev/null || fail "$img: sfdisk cannot read the table"
  if ! diff <(starts_sizes "$fixtures/$img.sfdisk") <(starts_sizes "$copy.after") >/dev/null; then
    fail "${copy##*/}: the table differs from the one before the wipe"
    diff <(starts_sizes "$fixtures/$img.sfdisk") <(starts_sizes "$copy.after") || true
  fi
  gpt=false
  if [ "$img" = lost-gpt.img ]; then
    gpt=true
    sgdisk -v "$copy" >/dev/null 2>&1 || fail "$img: sgdisk -v"
    sgdisk -p "$copy" >"$copy.codes" 2>/dev/null || fail "$img: sgdisk -p"
  fi
  while IFS='|' read -r name start sectors kind label; do
    [ "$name" = "$img" ] || continue
    if $gpt; then
      got=$(awk -v s="$start" '$1 ~ /^[0-9]+$/ && $2 == s { print $6 }' "$copy.codes")
      [ "$got" = "$(gpt_code "$kind")" ] || fail "${copy##*/}: $kind at $start has code '$got', not $(gpt_code "$kind")"
    else
      got=$(sed -n "s/.*start= *$start, .*type=\([0-9a-f]*\).*/\1/p" "$copy.after")
      [ "$got" = "$(mbr_type "$kind")" ] || fail "${copy##*/}: $kind at $start has type '$got', not $(mbr_type "$kind")"
    fi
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
