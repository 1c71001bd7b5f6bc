#!/usr/bin/env bash
# Judges the images the everyday-road GUI tests (road_gui_test.cpp) left
# behind, with the host's own tools: the tables by sfdisk and sgdisk, the new
# and the changed volumes by fsck.fat and ntfsfix, and the files put on the
# untouched partitions before the run (tests/fixtures/gen-road.sh) read back
# by mtype and ntfscat.
# Usage: judge-road.sh IMAGES_DIR FIXTURES_DIR
set -euo pipefail
dir=$1 fixtures=$2
export MTOOLS_SKIP_CHECK=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }
ok() { echo "ok: $*"; }
files=$fixtures/road-files

# part IMAGE START COUNT OUT: one partition as a file of its own.
part() { dd if="$1" of="$4" bs=1M iflag=skip_bytes,count_bytes skip=$(($2 * 512)) count=$(($3 * 512)) conv=sparse status=none; }
same_range() {
  cmp -s <(dd if="$1" bs=1M iflag=skip_bytes,count_bytes skip=$(($3 * 512)) count=$(($4 * 512)) status=none) \
         <(dd if="$2" bs=1M iflag=skip_bytes,count_bytes skip=$(($3 * 512)) count=$(($4 * 512)) status=none)
}
# The table as "start size type[ bootable][ attrs]" lines.
entries() {
  sfdisk -d "$1" | sed -n 's/.*start= *\([0-9]*\), size= *\([0-9]*\), type=\([0-9A-Fa-f-]*\)\(.*\)/\1 \2 \3\4/p' |
    sed -e 's/, uuid=[0-9A-Fa-f-]*//' -e 's/, bootable/ bootable/' -e 's/, attrs="\([^"]*\)"/ \1/'
}
# vol_files fat|ntfs NAME IMAGE START FILES...: the partition at START (its
# size as the table gives it) as $work/fat.img or $work/ntfs.img passes
# fsck.fat -n or ntfsfix -n, and each file reads back by mtype or ntfscat as it
# was put there.
vol_files() {
  local kind=$1 name=$2 img=$3 start=$4 check reader f; shift 4
  part "$img" "$start" "$(sfdisk -d "$img" | sed -n "s/.*start= *$start, size= *\([0-9]*\).*/\1/p")" "$work/$kind.img"
  case $kind in
    fat) check=fsck.fat reader=mtype ;;
    ntfs) check=ntfsfix reader=ntfscat ;;
  esac
  "$check" -n "$work/$kind.img" >"$work/log" 2>&1 && ok "$name: $check -n passes" || { cat "$work/log"; bad "$name: $check -n"; }
  for f in "$@"; do
    case $kind in
      fat) mtype -i "$img@@$((start * 512))" "::/$f" ;;
      ntfs) ntfscat "$work/ntfs.img" "$f" ;;
    esac >"$work/f" 2>"$work/log" && cmp -s "$work/f" "$files/$f" &&
      ok "$name: $f reads back unchanged ($reader)" || { cat "$work/log"; bad "$name: $f differs or is missing"; }
  done
}
verify() { # NAME IMAGE
  sfdisk -V "$2" >"$work/log" 2>&1 && ok "$1: sfdisk -V" || { cat "$work/log"; bad "$1: sfdisk -V"; }
  sgdisk -v "$2" >"$work/log" 2>&1 && grep -q "No problems found" "$work/log" && ok "$1: sgdisk -v" ||
    { cat "$work/log"; bad "$1: sgdisk -v"; }
}
# table NAME IMAGE WHAT LINES: the table is exactly LINES (as entries writes
# them, \n between) and both table tools find it sound.
table() {
  entries "$2" >"$work/t"
  printf '%b' "$4" | cmp -s - "$work/t" && ok "$1: sfdisk -d shows $3" || { cat "$work/t"; bad "$1: table"; }
  verify "$1" "$2"
}

mbr=$fixtures/road-mbr.img gpt=$fixtures/road-gpt.img

# Run 1: a FAT32 partition created in the free space, the old FAT32
# partition formatted to NTFS; the FAT16 and the NTFS partition untouched.
img=$dir/road-run1-mbr.img
if [ -f "$img" ] && [ -f "$img.start" ]; then
  name=road-run1
  new=$(tr -d '\r\n' <"$img.start")
  entries "$img" >"$work/t"
  grep -qx '2048 65536 6' "$work/t" && grep -qx '67584 98304 7' "$work/t" && ok "$name: old entries kept" ||
    { cat "$work/t"; bad "$name: old entries"; }
  grep -qx '165888 131072 7' "$work/t" && ok "$name: formatted partition now type 7" || { cat "$work/t"; bad "$name: type of the formatted partition"; }
  size=$(awk -v s="$new" '$1 == s && ($3 == "b" || $3 == "c") { print $2 }' "$work/t")
  [ -n "$size" ] && ok "$name: new FAT32 entry at $new ($size sectors)" || { cat "$work/t"; bad "$name: no FAT32 entry at $new"; }
  verify "$name" "$img"
  if [ -n "$size" ]; then
    part "$img" "$new" "$size" "$work/new.img"
    fsck.fat -n "$work/new.img" >"$work/log" 2>&1 && ok "$name: new volume fsck.fat -n passes" || { cat "$work/log"; bad "$name: new volume fsck.fat -n"; }
    kind=$(dd if="$work/new.img" bs=1 skip=82 count=8 status=none)
    [ "$kind" = "FAT32   " ] && ok "$name: new volume is FAT32" || bad "$name: new volume's type field '$kind'"
    label=$(fatlabel "$work/new.img" 2>/dev/null | sed 's/ *$//' || true)
    [ "${label,,}" = road ] && ok "$name: new volume's label $label" || bad "$name: new volume's label '$label'"
  fi
  part "$img" 165888 131072 "$work/fmt.img"
  ntfsfix -n "$work/fmt.img" >"$work/log" 2>&1 && ok "$name: formatted volume ntfsfix -n passes" || { cat "$work/log"; bad "$name: formatted volume ntfsfix -n"; }
  label=$(ntfslabel "$work/fmt.img" 2>/dev/null || true)
  [ "${label^^}" = ROADNTFS ] && ok "$name: NTFS label $label" || bad "$name: NTFS label '$label'"
  vol_files fat "$name FAT16" "$img" 2048 notes.txt data.bin
  vol_files ntfs "$name NTFS" "$img" 67584 ntfs.bin
  same_range "$img" "$mbr" 2048 163840 && ok "$name: untouched partitions byte-identical" || bad "$name: an untouched partition changed"
else
  bad "road-run1-mbr.img or its start missing"
fi

# Run 2, MBR disk: FAT16 set active, NTFS hidden, FAT32 deleted.
img=$dir/road-run2-mbr.img
if [ -f "$img" ]; then
  name=road-run2-mbr
  table "$name" "$img" "active FAT16, hidden NTFS, no FAT32" '2048 65536 6 bootable\n67584 98304 17\n'
  vol_files fat "$name FAT16" "$img" 2048 notes.txt data.bin
  vol_files ntfs "$name hidden NTFS" "$img" 67584 ntfs.bin
  same_range "$img" "$mbr" 2048 296960 && ok "$name: data of every partition kept" || bad "$name: partition data changed"
else
  bad "road-run2-mbr.img missing"
fi

# Run 2, GPT disk: NTFS hidden (attribute bit 62), FAT16 deleted.
img=$dir/road-run2-gpt.img
if [ -f "$img" ]; then
  name=road-run2-gpt
  table "$name" "$img" "FAT32, hidden NTFS, no FAT16" \
    '2048 81920 EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n83968 65536 EBD0A0A2-B9E5-4433-87C0-68B6B72699C7 GUID:62\n'
  [ "$(sfdisk -d "$img" | grep -o 'uuid=[^,]*' | head -2)" = "$(sfdisk -d "$gpt" | grep -o 'uuid=[^,]*' | head -2)" ] &&
    ok "$name: the kept entries keep their GUIDs" || bad "$name: entry GUIDs changed"
  vol_files fat "$name FAT32" "$img" 2048 notes.txt data.bin
  vol_files ntfs "$name hidden NTFS" "$img" 83968 ntfs.bin
  same_range "$img" "$gpt" 2048 215040 && ok "$name: data of every partition kept" || bad "$name: partition data changed"
else
  bad "road-run2-gpt.img missing"
fi

# The check-first road: the lettered FAT32 partition, checked and repaired by
# our check tool first, grew to 196608 sectors with its volume and its files.
img=$dir/road-check-mbr.img
if [ -f "$img" ]; then
  name=road-check
  table "$name" "$img" "the grown entry" '2048 65536 6\n67584 98304 7\n165888 196608 c\n'
  vol_files fat "$name grown FAT32" "$img" 165888 notes.txt
  total=$(fsck.fat -n -v "$work/fat.img" 2>/dev/null | awk '/sectors total/ { print $1 }')
  [ "$total" = 196608 ] && ok "$name: the volume fills the entry" || bad "$name: the volume has $total sectors"
  same_range "$img" "$mbr" 2048 163840 && ok "$name: the other partitions byte-identical" || bad "$name: another partition changed"
else
  bad "road-check-mbr.img missing"
fi

# The images are large; what was judged is not kept.
rm -f "$dir"/road-*.img "$dir"/road-*.img.start
exit $fail
