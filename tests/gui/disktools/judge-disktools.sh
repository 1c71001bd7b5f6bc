#!/usr/bin/env bash
# Judges the images test_gui_disktools left: serial-road.img, where the
# serial-number dialog queued new serials for road-mbr.img's FAT32 and NTFS
# volumes and the queue wrote them. The FAT32 serial is read back by minfo
# and the volume checked by fsck.fat -n; the NTFS serial is read from the
# boot sector and its backup in the volume's last sector, and the volume
# checked by ntfsfix -n and ntfsresize -i -f; the FAT16 volume, whose serial
# was left as it was, is the fixture's byte for byte.
# Usage: judge-disktools.sh IMAGES_DIR FIXTURES_DIR
set -euo pipefail
images=$1 fixtures=$2
export MTOOLS_SKIP_CHECK=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }
ok() { echo "ok: $*"; }
need() { command -v "$1" >/dev/null || { [ "${CI:-}" = true ] && fail "$1 missing"; echo "skip: $1 missing"; return 1; }; }
for t in minfo fsck.fat ntfsfix ntfsresize od; do need "$t" || exit $status; done
part() { dd if="$1" of="$4" bs=1M iflag=skip_bytes,count_bytes skip=$(($2 * 512)) count=$(($3 * 512)) conv=sparse status=none; }
# The 8 bytes at a byte offset of a file as one hexadecimal number (little-endian).
le64() { od -An -tx1 -j "$2" -N 8 "$1" | tr -d ' \n' | sed 's/\(..\)/\1 /g' | awk '{for(i=8;i>=1;i--) printf "%s", toupper($i)}'; }

img=$images/serial-road.img
if [ -f "$img" ] && [ -f "$img.want" ]; then
  read -r fat32 ntfs < <(tr -d '\r' <"$img.want")
  part "$img" 165888 131072 "$work/fat32"
  got=$(minfo -i "$work/fat32" :: | sed -n 's/^serial number: *//p')
  [ "$got" = "$fat32" ] && ok "FAT32 serial $got (minfo)" || fail "FAT32 serial is '$got', not $fat32"
  fsck.fat -n "$work/fat32" >"$work/log" 2>&1 && ok "FAT32: fsck.fat -n" || { cat "$work/log"; fail "FAT32: fsck.fat -n"; }
  part "$img" 67584 98304 "$work/ntfs"
  boot=$(le64 "$work/ntfs" 72)
  backup=$(le64 "$work/ntfs" $(((98304 - 1) * 512 + 72)))
  [ "$boot" = "$ntfs" ] && ok "NTFS serial $boot in the boot sector" || fail "NTFS boot sector serial is $boot, not $ntfs"
  [ "$backup" = "$ntfs" ] && ok "NTFS serial in the backup boot sector" || fail "NTFS backup boot sector serial is $backup"
  ntfsfix -n "$work/ntfs" >"$work/log" 2>&1 && ok "NTFS: ntfsfix -n" || { cat "$work/log"; fail "NTFS: ntfsfix -n"; }
  ntfsresize -i -f "$work/ntfs" >"$work/log" 2>&1 && ok "NTFS: ntfsresize -i -f" || { cat "$work/log"; fail "NTFS: ntfsresize -i -f"; }
  cmp -s <(dd if="$img" bs=1M iflag=skip_bytes,count_bytes skip=$((2048 * 512)) count=$((65536 * 512)) status=none) \
         <(dd if="$fixtures/road-mbr.img" bs=1M iflag=skip_bytes,count_bytes skip=$((2048 * 512)) count=$((65536 * 512)) status=none) &&
    ok "FAT16 volume unchanged" || fail "the FAT16 volume changed"
else
  fail "serial-road.img or its .want was not written"
fi
exit $status
