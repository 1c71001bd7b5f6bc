#!/usr/bin/env bash
# Judges the images test_gui_movsize (movsize_gui_test.cpp) left after the
# resize and move dialog queued a change of road-mbr.img's FAT32 or NTFS
# volume and the queue ran it: the table by sfdisk -V with the changed entry
# where IMAGE.want says (start, entry sectors) and every other entry as it
# was; the changed volume by fsck.fat -n, or ntfsresize -i -f and ntfsfix -n;
# its file read back by mtype or ntfscat equal to the one put there; the
# untouched volumes byte for byte those of the fixture. The refused road's
# image is the fixture's, byte for byte.
# Usage: judge-movsize.sh IMAGES_DIR FIXTURES_DIR
set -euo pipefail
images=$1 fixtures=$2
export MTOOLS_SKIP_CHECK=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }
ok() { echo "ok: $*"; }
need() { command -v "$1" >/dev/null || { [ "${CI:-}" = true ] && fail "$1 missing"; echo "skip: $1 missing"; return 1; }; }
for t in sfdisk fsck.fat mtype mdir ntfsresize ntfsfix ntfscat; do need "$t" || exit $status; done
fixture=$fixtures/road-mbr.img
files=$fixtures/road-files

part() { dd if="$1" of="$4" bs=1M iflag=skip_bytes,count_bytes skip=$(($2 * 512)) count=$(($3 * 512)) conv=sparse status=none; }
same_range() { # IMAGE START COUNT: those sectors as the fixture has them
  cmp -s <(dd if="$1" bs=1M iflag=skip_bytes,count_bytes skip=$(($2 * 512)) count=$(($3 * 512)) status=none) \
         <(dd if="$fixture" bs=1M iflag=skip_bytes,count_bytes skip=$(($2 * 512)) count=$(($3 * 512)) status=none)
}
entries() { sfdisk -d "$1" 2>/dev/null | sed -n 's/.*start= *\([0-9]*\), size= *\([0-9]*\), type=\([0-9a-fA-F]*\).*/\1 \2 \3/p'; }

# judge IMAGE fat|ntfs DROPPED: DROPPED 1 when the test took the FAT32 entry
# out of the table first (the NTFS volume then has free space behind it).
judge() {
  local name=$1 kind=$2 dropped=$3 img=$images/$1 start size fs_size n
  [ -f "$img" ] && [ -f "$img.want" ] || { fail "$name: the image or its .want was not written"; return; }
  read -r start size fs_size < <(tr -d '\r' <"$img.want")
  sfdisk -V "$img" >"$work/log" 2>&1 && ok "$name: sfdisk -V" || { cat "$work/log"; fail "$name: sfdisk -V"; }
  entries "$img" >"$work/entries"
  n=$(wc -l <"$work/entries")
  [ "$n" = $((3 - dropped)) ] || fail "$name: $n entries"
  grep -qx "2048 65536 6" "$work/entries" || fail "$name: the FAT16 entry changed"
  same_range "$img" 2048 65536 && ok "$name: the FAT16 volume is the fixture's" || fail "$name: the FAT16 volume changed"
  if [ "$kind" = fat ]; then
    grep -qx "$start $size c" "$work/entries" && ok "$name: the FAT32 entry is $start $size" ||
      { cat "$work/entries"; fail "$name: no FAT32 entry at $start of $size sectors"; }
    grep -qx "67584 98304 7" "$work/entries" || fail "$name: the NTFS entry changed"
    same_range "$img" 67584 98304 && ok "$name: the NTFS volume is the fixture's" || fail "$name: the NTFS volume changed"
    part "$img" "$start" "$size" "$work/vol"
    fsck.fat -n "$work/vol" >"$work/log" 2>&1 && ok "$name: fsck.fat -n" || { cat "$work/log"; fail "$name: fsck.fat -n"; }
    mtype -i "$work/vol" ::/notes.txt >"$work/f" 2>"$work/log" && cmp -s "$work/f" "$files/notes.txt" &&
      ok "$name: notes.txt reads back (mtype)" || { cat "$work/log"; fail "$name: notes.txt differs or is missing"; }
  else
    grep -qx "$start $size 7" "$work/entries" && ok "$name: the NTFS entry is $start $size" ||
      { cat "$work/entries"; fail "$name: no NTFS entry at $start of $size sectors"; }
    if [ "$dropped" = 0 ]; then
      grep -qx "165888 131072 c" "$work/entries" || fail "$name: the FAT32 entry changed"
      same_range "$img" 165888 131072 && ok "$name: the FAT32 volume is the fixture's" || fail "$name: the FAT32 volume changed"
    fi
    part "$img" "$start" "$size" "$work/vol"
    ntfsresize -i -f "$work/vol" >"$work/log" 2>&1 && ok "$name: ntfsresize -i -f" || { cat "$work/log"; fail "$name: ntfsresize -i -f"; }
    ntfsfix -n "$work/vol" >"$work/log" 2>&1 && ok "$name: ntfsfix -n" || { cat "$work/log"; fail "$name: ntfsfix -n"; }
    # The volume's own size is the one the queue gave it (less its last
    # cluster's odd sectors at most), and fits its entry.
    local vs
    vs=$(ntfsresize -i -f "$work/vol" 2>/dev/null | sed -n 's/.*Current volume size: *\([0-9]*\) bytes.*/\1/p')
    [ -n "$vs" ] && [ "$vs" -le $((size * 512)) ] && [ "$vs" -ge $(((fs_size - 16) * 512)) ] &&
      ok "$name: the volume has $vs bytes" || fail "$name: the volume's size '$vs' does not fit $fs_size sectors"
    ntfscat "$work/vol" ntfs.bin >"$work/f" 2>"$work/log" && cmp -s "$work/f" "$files/ntfs.bin" &&
      ok "$name: ntfs.bin reads back (ntfscat)" || { cat "$work/log"; fail "$name: ntfs.bin differs or is missing"; }
  fi
}

judge movsize-fat32-grow.img fat 0
judge movsize-fat32-shrink.img fat 0
judge movsize-fat32-move.img fat 0
judge movsize-ntfs-shrink.img ntfs 0
judge movsize-ntfs-grow.img ntfs 1
judge movsize-ntfs-move.img ntfs 1
judge movsize-drag.img fat 0
# The allocations test_gui_movsize queued on road-big.img (the allocate
# dialog, the resize dialog's allocate mode): the FAT32 volume shrunk where
# it was, the NTFS volume slid back and grown, both sound and their files as
# they were put there.
judge_allocate() { # IMAGE
  local name=$1 img=$images/$1 fs fe ns ne nf vs
  [ -f "$img" ] && [ -f "$img.want" ] || { fail "$name: the image or its .want was not written"; return; }
  read -r fs fe ns ne nf < <(tr -d '\r' <"$img.want")
  sfdisk -V "$img" >"$work/log" 2>&1 && ok "$name: sfdisk -V" || { cat "$work/log"; fail "$name: sfdisk -V"; }
  entries "$img" >"$work/entries"
  printf '%s %s c\n%s %s 7\n' "$fs" "$fe" "$ns" "$ne" | cmp -s - "$work/entries" &&
    ok "$name: the table is FAT32 $fs $fe, NTFS $ns $ne" || { cat "$work/entries"; fail "$name: table"; }
  part "$img" "$fs" "$fe" "$work/vol"
  fsck.fat -n "$work/vol" >"$work/log" 2>&1 && ok "$name: fsck.fat -n" || { cat "$work/log"; fail "$name: fsck.fat -n"; }
  for f in notes.txt data.bin; do
    mtype -i "$work/vol" "::/$f" >"$work/f" 2>"$work/log" && cmp -s "$work/f" "$files/$f" &&
      ok "$name: $f reads back (mtype)" || { cat "$work/log"; fail "$name: $f differs or is missing"; }
  done
  part "$img" "$ns" "$ne" "$work/vol"
  ntfsresize -i -f "$work/vol" >"$work/log" 2>&1 && ok "$name: ntfsresize -i -f" || { cat "$work/log"; fail "$name: ntfsresize -i -f"; }
  ntfsfix -n "$work/vol" >"$work/log" 2>&1 && ok "$name: ntfsfix -n" || { cat "$work/log"; fail "$name: ntfsfix -n"; }
  vs=$(ntfsresize -i -f "$work/vol" 2>/dev/null | sed -n 's/.*Current volume size: *\([0-9]*\) bytes.*/\1/p')
  [ -n "$vs" ] && [ "$vs" -le $((ne * 512)) ] && [ "$vs" -ge $(((nf - 16) * 512)) ] &&
    ok "$name: the NTFS volume has $vs bytes" || fail "$name: the NTFS volume's size '$vs' does not fit $nf sectors"
  ntfscat "$work/vol" ntfs.bin >"$work/f" 2>"$work/log" && cmp -s "$work/f" "$files/ntfs.bin" &&
    ok "$name: ntfs.bin reads back (ntfscat)" || { cat "$work/log"; fail "$name: ntfs.bin differs or is missing"; }
}
judge_allocate allocate-fat32-to-ntfs.img
judge_allocate allocate-mode.img
# The alignment of road-mbr.img's NTFS and FAT32 volumes to 4096 sectors:
# each start up by 2048, its end kept, both sound, the FAT16 volume as it was.
judge_align() {
  local name=align-4096.img img=$images/align-4096.img ns ne nf fs fe vs
  [ -f "$img" ] && [ -f "$img.want" ] || { fail "$name: the image or its .want was not written"; return; }
  read -r ns ne nf fs fe < <(tr -d '\r' <"$img.want")
  [ "$ns" = 69632 ] && [ "$fs" = 167936 ] || fail "$name: the starts $ns and $fs are not the next 4096-sector boundaries"
  sfdisk -V "$img" >"$work/log" 2>&1 && ok "$name: sfdisk -V" || { cat "$work/log"; fail "$name: sfdisk -V"; }
  entries "$img" >"$work/entries"
  printf '2048 65536 6\n%s %s 7\n%s %s c\n' "$ns" "$ne" "$fs" "$fe" | cmp -s - "$work/entries" &&
    ok "$name: the table is FAT16 as it was, NTFS $ns $ne, FAT32 $fs $fe" || { cat "$work/entries"; fail "$name: table"; }
  [ $((ns + ne)) -le 165888 ] && [ $((fs + fe)) -le $((165888 + 131072)) ] || fail "$name: an end moved out"
  same_range "$img" 2048 65536 && ok "$name: the FAT16 volume is the fixture's" || fail "$name: the FAT16 volume changed"
  part "$img" "$fs" "$fe" "$work/vol"
  fsck.fat -n "$work/vol" >"$work/log" 2>&1 && ok "$name: fsck.fat -n" || { cat "$work/log"; fail "$name: fsck.fat -n"; }
  mtype -i "$work/vol" ::/notes.txt >"$work/f" 2>"$work/log" && cmp -s "$work/f" "$files/notes.txt" &&
    ok "$name: notes.txt reads back (mtype)" || { cat "$work/log"; fail "$name: notes.txt differs or is missing"; }
  part "$img" "$ns" "$ne" "$work/vol"
  ntfsresize -i -f "$work/vol" >"$work/log" 2>&1 && ok "$name: ntfsresize -i -f" || { cat "$work/log"; fail "$name: ntfsresize -i -f"; }
  ntfsfix -n "$work/vol" >"$work/log" 2>&1 && ok "$name: ntfsfix -n" || { cat "$work/log"; fail "$name: ntfsfix -n"; }
  vs=$(ntfsresize -i -f "$work/vol" 2>/dev/null | sed -n 's/.*Current volume size: *\([0-9]*\) bytes.*/\1/p')
  [ -n "$vs" ] && [ "$vs" -le $((ne * 512)) ] && [ "$vs" -ge $(((nf - 16) * 512)) ] &&
    ok "$name: the NTFS volume has $vs bytes" || fail "$name: the NTFS volume's size '$vs' does not fit $nf sectors"
  ntfscat "$work/vol" ntfs.bin >"$work/f" 2>"$work/log" && cmp -s "$work/f" "$files/ntfs.bin" &&
    ok "$name: ntfs.bin reads back (ntfscat)" || { cat "$work/log"; fail "$name: ntfs.bin differs or is missing"; }
}
judge_align
# The merge of road-merge.img's two FAT32 volumes: one entry where the two
# were, a sound volume, the files of both in it (the other's in a folder).
judge_merge() {
  local name=merge-fat32.img img=$images/merge-fat32.img ms me f path
  [ -f "$img" ] && [ -f "$img.want" ] || { fail "$name: the image or its .want was not written"; return; }
  read -r ms me < <(tr -d '\r' <"$img.want")
  sfdisk -V "$img" >"$work/log" 2>&1 && ok "$name: sfdisk -V" || { cat "$work/log"; fail "$name: sfdisk -V"; }
  entries "$img" >"$work/entries"
  printf '%s %s c\n' "$ms" "$me" | cmp -s - "$work/entries" && ok "$name: one FAT32 entry $ms $me" ||
    { cat "$work/entries"; fail "$name: table"; }
  part "$img" "$ms" "$me" "$work/vol"
  fsck.fat -n "$work/vol" >"$work/log" 2>&1 && ok "$name: fsck.fat -n" || { cat "$work/log"; fail "$name: fsck.fat -n"; }
  mdir -i "$work/vol" -b -/ :: 2>/dev/null | sed 's|^::/||' >"$work/tree"
  for f in notes.txt data.bin ntfs.bin; do
    path=$(grep -i -m1 "\(^\|/\)$f\$" "$work/tree" || true)
    [ -n "$path" ] && mtype -i "$work/vol" "::/$path" >"$work/f" 2>"$work/log" && cmp -s "$work/f" "$files/$f" &&
      ok "$name: $f reads back as ::/$path (mtype)" || { cat "$work/tree"; fail "$name: $f differs or is missing"; }
  done
}
judge_merge
if [ -f "$images/movsize-refused.img" ]; then
  # The test wrote the overlapping table itself; the repair was declined.
  cmp -s <(tail -c +513 "$images/movsize-refused.img") <(tail -c +513 "$fixture") &&
    ok "refused: every sector behind the table is the fixture's" || fail "refused: the image changed"
  entries "$images/movsize-refused.img" | head -1 | grep -qx "2048 65546 6" &&
    ok "refused: the declined repair left the table as it was" || fail "refused: the table changed"
else
  fail "refused: the image was not written"
fi
[ $status = 0 ] && echo "resize, move, allocate, align and merge: judged"
exit $status
