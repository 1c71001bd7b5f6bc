#!/usr/bin/env bash
# Merges into NTFS by the Windows build, judged on the host: disks made here
# by sfdisk, mkntfs and mkfs.fat and filled by ntfscp and mcopy are merged
# under Wine by the engine test program (ExecMergeWine, one start for every
# disk); then sfdisk -V must pass and name one partition over both, the
# merged volume must fill it and pass ntfsresize -i -f and ntfsfix -n, and
# ntfscat must read every file of both volumes (the source's below the merge
# folder) with its hash unchanged.
# Usage: merge-wine.sh WINE_RUN WINE_PREFIX TEST_PROGRAM OUT_DIR
set -euo pipefail
[ $# -eq 4 ] || { echo "usage: $0 WINE_RUN WINE_PREFIX TEST_PROGRAM OUT_DIR" >&2; exit 2; }
run=$1 prefix=$2 program=$3 out=$4

if [ "${CI:-}" = true ]; then
  for tool in sfdisk mkntfs ntfscp ntfscat ntfsls ntfsresize ntfsfix mkfs.fat mcopy mmd sha256sum; do
    command -v "$tool" >/dev/null || { echo "merge-wine: $tool is missing" >&2; exit 1; }
  done
fi

rm -rf "$out"
mkdir -p "$out/files"
out=$(cd "$out" && pwd)
trap 'rm -rf "$out"' EXIT
export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8

status=0
fail() { echo "merge-wine: $1: $2" >&2; status=1; }

# The files, kept on the host for their hashes: each volume's set under a
# folder of its own, by the path it has in the volume.
put_file() {  # SET PATH BYTES (random)
  mkdir -p "$(dirname "$out/files/$1/$2")"
  if [ "$3" -eq 0 ]; then
    : > "$out/files/$1/$2"
  else
    head -c "$3" /dev/urandom > "$out/files/$1/$2"
  fi
}
files_of() { (cd "$out/files/$1" && find . -type f | sed 's#^\./##'); }
# NTFS sets stay in the root (ntfscp makes no folders); the FAT set has a tree.
for set in ntfs-a ntfs-b; do
  put_file $set "$set notes.txt" 40
  put_file $set "Large file with a long name.bin" $((3 << 20))
  put_file $set "empty.txt" 0
  put_file $set "middle-$set.dat" 70000
done
put_file fat "one.txt" 13
put_file fat "Long folder name/nested file.bin" $((2 << 20))
put_file fat "Long folder name/deeper/x.dat" 70000
put_file fat "empty.txt" 0

# An NTFS volume with a set's files, put at START (SIZE sectors) of IMAGE.
ntfs_part() {  # IMAGE START SIZE LABEL SET
  local part="$out/part.bin"
  rm -f "$part"
  truncate -s $(($3 * 512)) "$part"
  mkntfs -q -F -Q -L "$4" -s 512 -p "$2" -H 255 -S 63 "$part" >/dev/null 2>&1 || fail "$1" "mkntfs at $2"
  while IFS= read -r f; do
    ntfscp -q "$part" "$out/files/$5/$f" "$f" >/dev/null 2>&1 || fail "$1" "ntfscp $f"
  done < <(files_of "$5")
  dd if="$part" of="$1" bs=1M oflag=seek_bytes seek=$(($2 * 512)) conv=notrunc,sparse status=none
  rm -f "$part"
}
# A FAT32 volume with the FAT set's files.
fat_part() {  # IMAGE START SIZE LABEL
  mkfs.fat -F 32 -n "$4" --mbr=n --offset "$2" "$1" $(($3 / 2)) >/dev/null 2>&1 || fail "$1" "mkfs.fat at $2"
  local at="$1@@$(($2 * 512))"
  while IFS= read -r d; do
    mmd -i "$at" "::/$d" || fail "$1" "mmd $d"
  done < <(cd "$out/files/fat" && find . -mindepth 1 -type d | sed 's#^\./##' | sort)
  while IFS= read -r f; do
    mcopy -i "$at" "$out/files/fat/$f" "::/$f" || fail "$1" "mcopy $f"
  done < <(files_of fat)
}

# name|first fs|first size|second fs|second size|1: the first kept
# Into the second NTFS volume, which moves forward over the first; FAT32 into
# the first; into the second, which has no room at once: the source is cut
# and the target moved and grown, cycle by cycle.
cases=(
  "ntfs-into-ntfs.img|ntfs-a|1400000|ntfs-b|2400000|0"
  "fat-into-ntfs.img|ntfs-a|2400000|fat|1400000|1"
  "ntfs-cut-first.img|ntfs-a|2400000|ntfs-b|1000000|0"
)
: > "$out/manifest.txt"
for c in "${cases[@]}"; do
  IFS='|' read -r img set1 size1 set2 size2 keep <<< "$c"
  v="$out/$img"
  second=$((2048 + size1))
  truncate -s $(((second + size2 + 2048) * 512)) "$v"
  printf 'label: dos\nstart=2048, size=%s, type=%s\nstart=%s, size=%s, type=%s\n' \
    "$size1" "$([ "$set1" = fat ] && echo c || echo 7)" "$second" "$size2" "$([ "$set2" = fat ] && echo c || echo 7)" |
    sfdisk -q "$v" >/dev/null
  for p in "2048|$size1|$set1|FIRST" "$second|$size2|$set2|SECOND"; do
    IFS='|' read -r start size set label <<< "$p"
    if [ "$set" = fat ]; then fat_part "$v" "$start" "$size" "$label"; else ntfs_part "$v" "$start" "$size" "$label" "$set"; fi
  done
  echo "$img|2048|$second|$keep" >> "$out/manifest.txt"
done
[ $status -eq 0 ] || exit 1

disks=""
while IFS='|' read -r img _; do disks="$disks${disks:+;}Z:${out//\//\\}\\$img"; done < "$out/manifest.txt"
set +e
ZELTRIX_DISKS="$disks" ZX_MERGE_WINE="Z:${out//\//\\}" "$run" "$prefix" "$program" \
  --gtest_filter='ExecMergeWine.*' --gtest_brief=1
rc=$?
set -e
[ $rc -eq 0 ] || fail "$program" "the merges under Wine ended with status $rc"

for c in "${cases[@]}"; do
  IFS='|' read -r img set1 size1 set2 size2 keep <<< "$c"
  v="$out/$img"
  end=$((2048 + size1 + size2))
  sfdisk -V "$v" > "$out/log" 2>&1 || fail "$img" "sfdisk -V: $(cat "$out/log")"
  parts=$(sfdisk -d "$v" | grep -c 'start=' || true)
  [ "$parts" = 1 ] || { fail "$img" "$parts partitions after the merge: $(sfdisk -d "$v")"; continue; }
  read -r start size < <(sfdisk -d "$v" | sed -n 's/.*start= *\([0-9]*\), size= *\([0-9]*\).*/\1 \2/p')
  if [ "$start" -lt 2048 ] || [ "$start" -ge $((2048 + 64)) ]; then fail "$img" "the partition starts at $start"; fi
  [ $((start + size)) -eq $end ] || fail "$img" "the partition ends at $((start + size)), not $end"
  vol="$out/merged.bin"
  rm -f "$vol"
  dd if="$v" of="$vol" bs=1M iflag=skip_bytes,count_bytes skip=$((start * 512)) count=$((size * 512)) \
    conv=sparse status=none
  # The volume fills its partition: its last sector holds the boot sector's copy.
  sectors=$(od -An -t u8 -j 40 -N 8 "$vol" | tr -d ' ')
  [ "$sectors" = $((size - 1)) ] || fail "$img" "the volume has $sectors sectors in a partition of $size"
  { ntfsresize -i -f "$vol" && ntfsfix -n "$vol"; } > "$out/log" 2>&1 ||
    fail "$img" "ntfsresize -i -f / ntfsfix -n: $(cat "$out/log")"
  folder=$(ntfsls -p / "$vol" 2>/dev/null | grep '^copied-drive-' | head -n 1 || true)
  [ -n "$folder" ] || { fail "$img" "no merge folder: $(ntfsls -p / "$vol" 2>&1)"; continue; }
  if [ "$keep" = 1 ]; then kept=$set1 moved=$set2; else kept=$set2 moved=$set1; fi
  count=0
  for pair in "$kept|" "$moved|/$folder"; do
    IFS='|' read -r set below <<< "$pair"
    while IFS= read -r f; do
      want=$(sha256sum < "$out/files/$set/$f")
      got=$(ntfscat "$vol" "$below/$f" 2>/dev/null | sha256sum)
      [ "$got" = "$want" ] || fail "$img" "ntfscat gives another $below/$f"
      count=$((count + 1))
    done < <(files_of "$set")
  done
  echo "merge-wine: $img: one partition $start +$size, $count files read back"
  rm -f "$vol" "$v"
done
echo "merge-wine: status $status"
exit $status
