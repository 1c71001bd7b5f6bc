#!/usr/bin/env bash
# Judges the images test_gui_layoutdlg left after its dialogs queued changes
# of a disk's layout and the queue ran them.
#   split-gpt.img  road-split.img with both volumes split: sgdisk -v and
#                  sfdisk -V pass; the entries are the ones the queue planned
#                  (split-gpt.img.want, "start size" a line); each first part
#                  keeps its files (ntfscat, mtype) and passes its checker
#                  (ntfsresize -i -f and ntfsfix -n, fsck.fat -n); each new
#                  part holds a sound volume of the same kind.
#   split-refused.img  the fixture byte for byte: a refused split wrote nothing.
#   carve-gpt.img  road-split.img with a FAT32 partition carved out of its
#                  NTFS volume and an NTFS partition out of its FAT32 volume:
#                  sgdisk -v and sfdisk -V pass, the entries are the planned
#                  ones (carve-gpt.img.want), the kept volumes pass their
#                  checkers and keep their files, each new volume is a sound
#                  one of the kind asked for with the label typed.
#   mbrgpt-togpt.img  road-mbr.img converted to GPT: sgdisk -v passes, the
#                  entries are the fixture's, each volume passes its checker
#                  and its files read back.
#   mbrgpt-tombr.img  road-gpt.img converted to MBR: sfdisk -V passes, the
#                  same for its entries and volumes, and each entry's type
#                  byte names its volume's kind.
#   prilog-tological.img  road-big.img with its NTFS volume made logical, and
#   prilog-toprimary.img  road-logical.img with its logical NTFS volume made
#                  primary: sfdisk -V passes; the NTFS entry is where the
#                  queue planned (IMAGE.want), logical (number 5 on) or
#                  primary (1 to 4) as asked; its volume is sound and its
#                  file reads back; the FAT32 volume before it is untouched.
#   quick-mbr.img, quick-gpt.img  empty disks laid out by the quick partition
#                  dialog and run: sfdisk -V (MBR) or sgdisk -v (GPT) passes;
#                  every row the dialog planned (IMAGE.want: "start size kind
#                  primary|logical") is an entry there, of its kind's type,
#                  logical (number 5 on) or primary as planned, and holds a
#                  sound volume; a GPT disk also holds the EFI system
#                  partition (a sound FAT volume) and the reserved one, and
#                  nothing else.
# Usage: judge-layout.sh IMAGES_DIR FIXTURES_DIR
set -euo pipefail
images=$1 fixtures=$2
export MTOOLS_SKIP_CHECK=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }
ok() { echo "ok: $*"; }
need() { command -v "$1" >/dev/null || { [ "${CI:-}" = true ] && fail "$1 missing"; echo "skip: $1 missing"; return 1; }; }
for t in sfdisk sgdisk fsck.fat mtype mlabel file ntfsresize ntfsfix ntfscat ntfslabel; do need "$t" || exit $status; done
files=$fixtures/road-files

part() { dd if="$1" of="$4" bs=1M iflag=skip_bytes,count_bytes skip=$(($2 * 512)) count=$(($3 * 512)) conv=sparse status=none; }
entries() { sfdisk -d "$1" 2>/dev/null | sed -n 's/.*start= *\([0-9]*\), size= *\([0-9]*\).*/\1 \2/p'; }

ntfs_sound() { # NAME VOLUME
  ntfsresize -i -f "$2" >"$work/log" 2>&1 && ok "$1: ntfsresize -i -f" || { cat "$work/log"; fail "$1: ntfsresize -i -f"; }
  ntfsfix -n "$2" >"$work/log" 2>&1 && ok "$1: ntfsfix -n" || { cat "$work/log"; fail "$1: ntfsfix -n"; }
}
fat_sound() { # NAME VOLUME
  fsck.fat -n "$2" >"$work/log" 2>&1 && ok "$1: fsck.fat -n" || { cat "$work/log"; fail "$1: fsck.fat -n"; }
}

judge_split() {
  local name=split-gpt.img img=$images/split-gpt.img
  [ -f "$img" ] && [ -f "$img.want" ] || { fail "$name: the image or its .want was not written"; return; }
  sgdisk -v "$img" >"$work/log" 2>&1 && grep -q "No problems found" "$work/log" && ok "$name: sgdisk -v" ||
    { cat "$work/log"; fail "$name: sgdisk -v"; }
  sfdisk -V "$img" >"$work/log" 2>&1 && ok "$name: sfdisk -V" || { cat "$work/log"; fail "$name: sfdisk -V"; }
  entries "$img" >"$work/entries"
  tr -d '\r' <"$img.want" >"$work/want"
  cmp -s "$work/entries" "$work/want" && ok "$name: the entries are the queue's plan" ||
    { echo "on disk:"; cat "$work/entries"; echo "planned:"; cat "$work/want"; fail "$name: the entries differ"; }
  [ "$(wc -l <"$work/entries")" = 4 ] || fail "$name: not four entries"
  local i=0 start size
  while read -r start size; do
    i=$((i + 1))
    part "$img" "$start" "$size" "$work/vol$i"
  done <"$work/entries"
  [ "$i" = 4 ] || return
  ntfs_sound "$name: the first NTFS part" "$work/vol1"
  ntfscat "$work/vol1" ntfs.bin >"$work/f" 2>"$work/log" && cmp -s "$work/f" "$files/ntfs.bin" &&
    ok "$name: ntfs.bin reads back (ntfscat)" || { cat "$work/log"; fail "$name: ntfs.bin differs or is missing"; }
  ntfs_sound "$name: the new NTFS part" "$work/vol2"
  fat_sound "$name: the first FAT32 part" "$work/vol3"
  for f in notes.txt data.bin; do
    mtype -i "$work/vol3" "::/$f" >"$work/f" 2>"$work/log" && cmp -s "$work/f" "$files/$f" &&
      ok "$name: $f reads back (mtype)" || { cat "$work/log"; fail "$name: $f differs or is missing"; }
  done
  fat_sound "$name: the new FAT32 part" "$work/vol4"
}

# volume NAME IMAGE START SIZE KIND FILES...: the volume passes its checker
# and the files read back.
volume() {
  local name=$1 img=$2 start=$3 size=$4 kind=$5 f
  shift 5
  part "$img" "$start" "$size" "$work/vol"
  if [ "$kind" = ntfs ]; then
    ntfs_sound "$name: the NTFS volume at $start" "$work/vol"
    for f in "$@"; do
      ntfscat "$work/vol" "$f" >"$work/f" 2>"$work/log" && cmp -s "$work/f" "$files/$f" &&
        ok "$name: $f reads back (ntfscat)" || { cat "$work/log"; fail "$name: $f differs or is missing"; }
    done
  else
    fat_sound "$name: the FAT volume at $start" "$work/vol"
    for f in "$@"; do
      mtype -i "$work/vol" "::/$f" >"$work/f" 2>"$work/log" && cmp -s "$work/f" "$files/$f" &&
        ok "$name: $f reads back (mtype)" || { cat "$work/log"; fail "$name: $f differs or is missing"; }
    done
  fi
}

judge_togpt() {
  local name=mbrgpt-togpt.img img=$images/mbrgpt-togpt.img
  [ -f "$img" ] || { fail "$name was not written"; return; }
  sfdisk -d "$img" 2>/dev/null | grep -q "^label: gpt" && ok "$name: a GPT disk" || fail "$name: not a GPT disk"
  sgdisk -v "$img" >"$work/log" 2>&1 && grep -q "No problems found" "$work/log" && ok "$name: sgdisk -v" ||
    { cat "$work/log"; fail "$name: sgdisk -v"; }
  entries "$img" >"$work/entries"
  printf '2048 65536\n67584 98304\n165888 131072\n' >"$work/want"
  cmp -s "$work/entries" "$work/want" && ok "$name: the entries are the MBR's" || { cat "$work/entries"; fail "$name: the entries moved"; }
  volume "$name" "$img" 2048 65536 fat notes.txt data.bin
  volume "$name" "$img" 67584 98304 ntfs ntfs.bin
  volume "$name" "$img" 165888 131072 fat notes.txt
}

judge_tombr() {
  local name=mbrgpt-tombr.img img=$images/mbrgpt-tombr.img
  [ -f "$img" ] || { fail "$name was not written"; return; }
  sfdisk -d "$img" 2>/dev/null | grep -q "^label: dos" && ok "$name: an MBR disk" || fail "$name: not an MBR disk"
  sfdisk -V "$img" >"$work/log" 2>&1 && ok "$name: sfdisk -V" || { cat "$work/log"; fail "$name: sfdisk -V"; }
  sfdisk -d "$img" 2>/dev/null | sed -n 's/.*start= *\([0-9]*\), size= *\([0-9]*\), type=\([0-9a-fA-F]*\).*/\1 \2 \3/p' >"$work/entries"
  # FAT32 (0b or 0c), NTFS (07), FAT16 (06 or 0e).
  grep -Eqx "2048 81920 (b|c)" "$work/entries" && grep -qx "83968 65536 7" "$work/entries" &&
    grep -Eqx "149504 65536 (6|e)" "$work/entries" && [ "$(wc -l <"$work/entries")" = 3 ] &&
    ok "$name: the entries are the GPT's with their kinds' types" || { cat "$work/entries"; fail "$name: the entries differ"; }
  volume "$name" "$img" 2048 81920 fat notes.txt data.bin
  volume "$name" "$img" 83968 65536 ntfs ntfs.bin
  volume "$name" "$img" 149504 65536 fat notes.txt
}

# prilog IMAGE logical|primary FATSIZE FATFILES...
prilog() {
  local name=$1 kind=$2 fatsize=$3 img=$images/$1 start size line num
  shift 3
  [ -f "$img" ] && [ -f "$img.want" ] || { fail "$name: the image or its .want was not written"; return; }
  read -r start size < <(tr -d '\r' <"$img.want")
  sfdisk -V "$img" >"$work/log" 2>&1 && ok "$name: sfdisk -V" || { cat "$work/log"; fail "$name: sfdisk -V"; }
  line=$(sfdisk -d "$img" 2>/dev/null | grep -E "start= *$start, size= *$size, type=7" || true)
  num=$(sed -E -n 's/^[^ ]*[^0-9]([0-9]+) +:.*/\1/p' <<<"$line")
  if [ -z "$num" ]; then
    sfdisk -d "$img"; fail "$name: no NTFS entry at $start of $size sectors"
  elif { [ "$kind" = logical ] && [ "$num" -ge 5 ]; } || { [ "$kind" = primary ] && [ "$num" -le 4 ]; }; then
    ok "$name: the NTFS entry $num is $kind at $start"
  else
    sfdisk -d "$img"; fail "$name: the NTFS entry $num is not $kind"
  fi
  sfdisk -d "$img" 2>/dev/null | grep -Eq "start= *2048, size= *$fatsize, type=c" && ok "$name: the FAT32 entry is kept" ||
    fail "$name: the FAT32 entry changed"
  volume "$name" "$img" 2048 "$fatsize" fat "$@"
  volume "$name" "$img" "$start" "$size" ntfs ntfs.bin
}

judge_carve() {
  local name=carve-gpt.img img=$images/carve-gpt.img
  [ -f "$img" ] && [ -f "$img.want" ] || { fail "$name: the image or its .want was not written"; return; }
  sgdisk -v "$img" >"$work/log" 2>&1 && grep -q "No problems found" "$work/log" && ok "$name: sgdisk -v" ||
    { cat "$work/log"; fail "$name: sgdisk -v"; }
  sfdisk -V "$img" >"$work/log" 2>&1 && ok "$name: sfdisk -V" || { cat "$work/log"; fail "$name: sfdisk -V"; }
  entries "$img" >"$work/entries"
  tr -d '\r' <"$img.want" >"$work/want"
  cmp -s "$work/entries" "$work/want" && ok "$name: the entries are the queue's plan" ||
    { echo "on disk:"; cat "$work/entries"; echo "planned:"; cat "$work/want"; fail "$name: the entries differ"; }
  [ "$(wc -l <"$work/entries")" = 4 ] || { fail "$name: not four entries"; return; }
  local i=0 start size
  while read -r start size; do
    i=$((i + 1))
    part "$img" "$start" "$size" "$work/vol$i"
  done <"$work/entries"
  volume "$name" "$img" "$(sed -n 1p "$work/entries" | cut -d' ' -f1)" "$(sed -n 1p "$work/entries" | cut -d' ' -f2)" ntfs ntfs.bin
  fat_sound "$name: the FAT32 volume carved out of NTFS" "$work/vol2"
  file -s "$work/vol2" | grep -q "FAT (32 bit)" && ok "$name: the carved volume is FAT32" || fail "$name: the carved volume is not FAT32"
  mlabel -s -i "$work/vol2" :: 2>/dev/null | grep -qi "carved" && ok "$name: the carved FAT32 volume's label" ||
    fail "$name: the carved FAT32 volume has not the label typed"
  volume "$name" "$img" "$(sed -n 3p "$work/entries" | cut -d' ' -f1)" "$(sed -n 3p "$work/entries" | cut -d' ' -f2)" fat notes.txt data.bin
  ntfs_sound "$name: the NTFS volume carved out of FAT32" "$work/vol4"
  ntfslabel -f "$work/vol4" 2>/dev/null | grep -qi "newntfs" && ok "$name: the carved NTFS volume's label" ||
    fail "$name: the carved NTFS volume has not the label typed"
}

judge_carve
# quick IMAGE mbr|gpt
quick() {
  local name=$1 style=$2 img=$images/$1 start size kind pri line num rows esize
  [ -f "$img" ] && [ -f "$img.want" ] || { fail "$name: the image or its .want was not written"; return; }
  if [ "$style" = mbr ]; then
    sfdisk -d "$img" 2>/dev/null | grep -q "^label: dos" && ok "$name: an MBR disk" || fail "$name: not an MBR disk"
    sfdisk -V "$img" >"$work/log" 2>&1 && ok "$name: sfdisk -V" || { cat "$work/log"; fail "$name: sfdisk -V"; }
  else
    sfdisk -d "$img" 2>/dev/null | grep -q "^label: gpt" && ok "$name: a GPT disk" || fail "$name: not a GPT disk"
    sgdisk -v "$img" >"$work/log" 2>&1 && grep -q "No problems found" "$work/log" && ok "$name: sgdisk -v" ||
      { cat "$work/log"; fail "$name: sgdisk -v"; }
  fi
  rows=0
  while read -r start size kind pri; do
    rows=$((rows + 1))
    line=$(sfdisk -d "$img" 2>/dev/null | grep -E "start= *$start," || true)
    [ -n "$line" ] || { sfdisk -d "$img"; fail "$name: no entry at $start"; continue; }
    # An NTFS entry holds one sector past the volume: its backup boot sector.
    esize=$(sed -n 's/.*size= *\([0-9]*\).*/\1/p' <<<"$line")
    { [ "$esize" = "$size" ] || { [ "$kind" = ntfs ] && [ "$esize" = $((size + 1)) ]; }; } &&
      ok "$name: the entry at $start is of the planned size" || fail "$name: the entry at $start is $esize sectors, planned $size"
    if [ "$style" = mbr ]; then
      num=$(sed -E -n 's/^[^ ]*[^0-9]([0-9]+) +:.*/\1/p' <<<"$line")
      if [ "$kind" = ntfs ]; then grep -q "type=7" <<<"$line"; else grep -Eq "type=(b|c)" <<<"$line"; fi &&
        ok "$name: the entry at $start has its kind's type" || fail "$name: the entry at $start has the wrong type: $line"
      { [ "$pri" = logical ] && [ "$num" -ge 5 ]; } || { [ "$pri" = primary ] && [ "$num" -le 4 ]; } &&
        ok "$name: the entry at $start is $pri" || fail "$name: the entry at $start is not $pri: $line"
    fi
    volume "$name" "$img" "$start" "$esize" "$kind"
  done < <(tr -d '\r' <"$img.want")
  [ "$rows" -gt 0 ] || fail "$name: the .want names no row"
  if [ "$style" = gpt ]; then
    line=$(sfdisk -d "$img" 2>/dev/null | grep -i "type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B" || true)
    read -r start size < <(sed -n 's/.*start= *\([0-9]*\), size= *\([0-9]*\).*/\1 \2/p' <<<"$line")
    [ -n "${start:-}" ] && ok "$name: an EFI system partition" && volume "$name" "$img" "$start" "$size" fat ||
      fail "$name: no EFI system partition"
    sfdisk -d "$img" 2>/dev/null | grep -qi "type=E3C9E316-0B5C-4DB8-817D-F92DF00215AE" &&
      ok "$name: a reserved partition" || fail "$name: no reserved partition"
    [ "$(entries "$img" | wc -l)" = $((rows + 2)) ] && ok "$name: nothing else" || { sfdisk -d "$img"; fail "$name: other entries"; }
  else
    # The extended partition that holds the logical ones is no row.
    [ "$(sfdisk -d "$img" 2>/dev/null | grep "start=" | grep -Evc "type=(5|f|85)$")" = "$rows" ] &&
      ok "$name: nothing else" || { sfdisk -d "$img"; fail "$name: other entries"; }
  fi
}

judge_split
quick quick-mbr.img mbr
quick quick-gpt.img gpt
judge_togpt
judge_tombr
prilog prilog-tological.img logical 2097152 notes.txt data.bin
prilog prilog-toprimary.img primary 524288 notes.txt
if [ -f "$images/split-refused.img" ]; then
  cmp -s "$images/split-refused.img" "$fixtures/road-split.img" && ok "split-refused.img: the fixture's" ||
    fail "split-refused.img: a refused split changed the disk"
else
  fail "split-refused.img was not written"
fi
exit $status
