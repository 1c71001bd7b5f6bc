#!/usr/bin/env bash
# Moves and resizes through console mode where the disk is not the everyday
# one, judged by sfdisk/fdisk, ntfsresize -i -f with ntfsfix -n, fsck.fat -n
# and the files' hashes:
#  - volumes whose own structures disagree (tests/fixtures/gen-checkfirst.sh)
#    and an NTFS volume that asks for a check: every command refused with
#    the reason, exit status 1, the image byte for byte as it was;
#  - a volume smaller than its partition: a move keeps the partition whole,
#    a resize grows or shrinks the partition by what was asked;
#  - sizes and distances beyond the disk: refused before they are used;
#  - a disk of 4096-byte sectors: the list shows a small FAT32 volume, a
#    created partition has about the size asked for, a short move is undone,
#    a FAT32 of fewer sectors than the smallest new FAT32 moves there and back;
#  - /? names every switch the parser knows.
# Usage: checkfirst-e2e.sh PROGRAM WORKDIR FIXTURES [RUNNER...]
#        (RUNNER: the Wine runner and its prefix; a few rows run under Wine)
set -euo pipefail
prog=$1; work=$2; fixtures=$3; shift 3
runner=("$@")
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$work"; mkdir -p "$work/bin"
work=$(cd "$work" && pwd)
cp "$prog" "$work/bin/"
cp -r "$(dirname "$prog")/cfg.ini" "$(dirname "$prog")/lang" "$work/bin/"
prog="$work/bin/$(basename "$prog")"
wine=0
[ ${#runner[@]} -gt 0 ] && wine=1

status=0
fail() { echo "checkfirst-e2e: $*" >&2; [ -f "$work/out.n" ] && sed 's/^/    /' "$work/out.n" >&2; status=1; }
winpath() { if [ "$wine" = 1 ]; then echo "Z:${1//\//\\}"; else echo "$1"; fi; }
# shellcheck source=runprog.sh
source "$here/runprog.sh"
# The digest of an image's bytes, read only where it holds data.
imgsum() { python3 "$here/imgsum.py" "$@"; }

[ -f "$fixtures/cf-ntfs.img" ] || { echo "checkfirst-e2e: the fixtures of gen-checkfirst.sh are missing" >&2; exit 1; }
files=(f0.bin f1.bin f2.bin f3.bin)

# disk IMAGE VOLUME TYPE PARTSECTORS: a 1 GiB MBR disk whose one partition at
# 2048 holds the volume image (the partition may be larger than the volume).
disk() {
  rm -f "$1"; truncate -s 1G "$1"
  printf 'label: dos\nstart=2048, size=%s, type=%s\n' "$4" "$3" | sfdisk -q "$1"
  dd if="$2" of="$1" bs=1M seek=1 conv=notrunc,sparse status=none
}
extent() { sfdisk -d "$1" 2>/dev/null | sed -n 's/^[^ ]*1 : start= *\([0-9]*\), size= *\([0-9]*\).*/\1 \2/p'; }

# judge IMAGE FS: the partition's volume checked clean at the place the table
# gives, every file as it was.
judge() {
  local e; e=$(extent "$1")
  rm -f "$work/part.bin"
  dd if="$1" of="$work/part.bin" bs=512 skip="${e% *}" count="${e#* }" status=none
  local f got
  if [ "$2" = ntfs ]; then
    ntfsfix -d "$work/part.bin" > /dev/null 2>&1
    ntfsresize -i -f "$work/part.bin" > "$work/judge.txt" 2>&1 && ntfsfix -n "$work/part.bin" >> "$work/judge.txt" 2>&1 \
      || { cat "$work/judge.txt" >> "$work/out.n"; return 1; }
  else
    fsck.fat -n "$work/part.bin" > "$work/judge.txt" 2>&1 || { cat "$work/judge.txt" >> "$work/out.n"; return 1; }
  fi
  for f in "${files[@]}"; do
    if [ "$2" = ntfs ]; then got=$(ntfscat -f "$work/part.bin" "$f" 2>/dev/null | sha256sum | cut -d' ' -f1)
    else got=$(mtype -i "$work/part.bin" "::$f" 2>/dev/null | sha256sum | cut -d' ' -f1); fi
    grep -qx "$f $got" "$fixtures/cf-files.sha256" || { echo "$f differs" >> "$work/out.n"; return 1; }
  done
}

# refused IMAGE TEXT ARGS...: exit status 1, the text, the image unchanged.
refused() {
  local img=$1 text=$2; shift 2
  local before; before=$(imgsum "$img")
  disks=$(winpath "$img")
  run /q "$@"
  [ "$rc" -eq 1 ] || fail "$(basename "$img") $*: exit status $rc, not 1"
  grep -qF -- "$text" "$work/out.n" || fail "$(basename "$img") $*: lacks \"$text\""
  [ "$(imgsum "$img")" = "$before" ] || fail "$(basename "$img") $*: the image changed"
}

errors="The volume has errors: check it first"
unclean="The volume was not shut down cleanly"

# --- damaged volumes: every change refused before its first write
damaged=(
  "cf-ntfs-missing 7 $errors|/hd:0 /move:0 /right:100|/hd:0 /move:0 /right:1|/hd:0 /resize:0 /extend:20|/hd:0 /resize:0 /reduce-right:8"
  "cf-ntfs-orphan 7 $errors|/hd:0 /move:0 /right:100|/hd:0 /resize:0 /reduce-left:8"
  "cf-ntfs-dirty 7 $unclean|/hd:0 /move:0 /right:100|/hd:0 /move:0 /right:1|/hd:0 /resize:0 /reduce-right:8"
  "cf-fat16-fats 6 $errors|/hd:0 /move:0 /right:100|/hd:0 /move:0 /right:1"
  "cf-fat32-cross c $errors|/hd:0 /move:0 /right:100|/hd:0 /move:0 /right:1|/hd:0 /resize:0 /extend:20"
  "cf-fat32-free c $errors|/hd:0 /move:0 /right:1|/hd:0 /resize:0 /reduce-right:8"
)
[ "$wine" = 1 ] && damaged=("cf-ntfs-missing 7 $errors|/hd:0 /move:0 /right:100" "cf-fat16-fats 6 $errors|/hd:0 /move:0 /right:1")
for row in "${damaged[@]}"; do
  IFS='|' read -r -a parts <<< "$row"
  read -r name type text <<< "${parts[0]}"
  sectors=$(( $(stat -c %s "$fixtures/$name.img") / 512 ))
  for cmd in "${parts[@]:1}"; do
    disk "$work/d.img" "$fixtures/$name.img" "$type" "$sectors"
    # shellcheck disable=SC2086
    refused "$work/d.img" "$text" $cmd
  done
done

# --- a volume smaller than its partition: nothing of the partition is lost
#     name volume partition command... -> the partition's start and size
small=(
  "cf-ntfs 7 ntfs 196608|/hd:0 /move:0 /right:1|4096 196608"
  "cf-ntfs 7 ntfs 196608|/hd:0 /resize:0 /extend:50|2048 299008"
  "cf-ntfs 7 ntfs 196608|/hd:0 /resize:0 /reduce-right:30|2048 135168"
  "cf-ntfs 7 ntfs 196608|/hd:0 /resize:0 /reduce-left:30|63488 135168"
  "cf-fat32 c fat 393216|/hd:0 /move:0 /right:1|4096 393216"
  "cf-fat32 c fat 393216|/hd:0 /resize:0 /extend:50|2048 495616"
  "cf-fat32 c fat 393216|/hd:0 /resize:0 /reduce-right:30|2048 331776"
)
[ "$wine" = 1 ] && small=("cf-ntfs 7 ntfs 196608|/hd:0 /resize:0 /extend:50|2048 299008")
for row in "${small[@]}"; do
  IFS='|' read -r head cmd want <<< "$row"
  read -r name type fs sectors <<< "$head"
  disk "$work/s.img" "$fixtures/$name.img" "$type" "$sectors"
  disks=$(winpath "$work/s.img")
  # shellcheck disable=SC2086
  run /q $cmd
  [ "$rc" -eq 0 ] || { fail "$name in $sectors sectors, $cmd: exit status $rc"; continue; }
  [ "$(extent "$work/s.img")" = "$want" ] || fail "$name in $sectors sectors, $cmd: extent '$(extent "$work/s.img")', not '$want'"
  sfdisk -V "$work/s.img" > /dev/null 2>&1 || fail "$name, $cmd: sfdisk -V"
  judge "$work/s.img" "$fs" || fail "$name in $sectors sectors, $cmd: the volume or its files"
done

# --- sizes and distances beyond the disk, and a refusal of the queue
disk "$work/h.img" "$fixtures/cf-ntfs.img" 7 131072
huge=(/hd:0 /move:0 /right:9007199254740993)
refused "$work/h.img" "The size or distance is larger than the whole disk." "${huge[@]}"
if [ "$wine" = 0 ]; then
  for cmd in "/hd:0 /move:0 /left:9223372036854775807" "/hd:0 /resize:0 /extend:9007199254740993" \
             "/hd:0 /resize:0 /reduce-right:9007199254740993" "/hd:0 /resize:0 /reduce-left:9007199254740993" \
             "/hd:0 /resize:0 /extend:99999999gb" "/hd:0 /move:0 /right:2gb"; do
    # shellcheck disable=SC2086
    refused "$work/h.img" "The size or distance is larger than the whole disk." $cmd
  done
  # The queue's own reason, not "could not be queued": a volume of 4 MiB
  # is too small for NTFS.
  refused "$work/h.img" "The partition would be too small for its file system." /hd:0 /resize:0 /reduce-right:60
fi

# --- 4096-byte sectors
k4() {  # image fat-type: one 64 MiB partition at sector 256 holding f2.bin
  rm -f "$1"; truncate -s 256M "$1"
  printf 'label: dos\nstart=256, size=16384, type=c\n' | sfdisk -q "$1"
  rm -f "$work/v4.bin"; truncate -s 64M "$work/v4.bin"
  mkfs.fat -F "$2" -S 4096 -h 256 -n SMALL4K "$work/v4.bin" > /dev/null 2>&1
  # mtools reads no FAT32 of 4096-byte sectors; the listing needs no file.
  [ "$2" = 16 ] && mcopy -i "$work/v4.bin" "$fixtures/cf-files/f2.bin" ::f2.bin
  dd if="$work/v4.bin" of="$1" bs=4096 seek=256 conv=notrunc status=none
}
k4 "$work/k.img" 32
disks="$(winpath "$work/k.img")?sector=4096"
run /list:0
grep -E '^ 0	\| \*:	\| 64\.00MB' "$work/out.n" | grep -q FAT32 || fail "4K: /list:0 lacks the 64 MB FAT32 partition"
if [ "$wine" = 0 ]; then
  run /q /hd:0 /cre /size:40 /pri /fs:fat16
  [ "$rc" -eq 0 ] || fail "4K: /cre: exit status $rc"
  created=$(fdisk -b 4096 -l "$work/k.img" 2>/dev/null | awk '$1 ~ /k\.img2$/ {print $2, $4}')
  [ -n "$created" ] || fail "4K: /cre made no second partition"
  cs=${created#* }
  # 40 MiB, fitted to cylinders of the classic span (about 8 MiB).
  { [ -n "$cs" ] && [ "$cs" -ge 8192 ] && [ "$cs" -le 12288 ]; } || fail "4K: /cre made '$cs' sectors, not about 10240"
  dd if="$work/k.img" of="$work/p4.bin" bs=4096 skip="${created% *}" count="$cs" status=none
  fsck.fat -n "$work/p4.bin" > /dev/null 2>&1 || fail "4K: fsck.fat on the created partition"
  # A short move to the right and back: the gap it leaves is listed, and
  # the move back is taken.
  k4 "$work/k.img" 16
  run /q /hd:0 /move:0 /right:16
  [ "$rc" -eq 0 ] || fail "4K: /move right: exit status $rc"
  run /q /hd:0 /move:0 /left:auto
  [ "$rc" -eq 0 ] || fail "4K: /move back: exit status $rc"
  moved=$(fdisk -b 4096 -l "$work/k.img" 2>/dev/null | awk '$1 ~ /k\.img1$/ {print $2, $4}')
  dd if="$work/k.img" of="$work/p4.bin" bs=4096 skip="${moved% *}" count="${moved#* }" status=none
  fsck.fat -n "$work/p4.bin" > /dev/null 2>&1 || fail "4K: fsck.fat after the moves"
  [ "$(mtype -i "$work/p4.bin" ::f2.bin | sha256sum | cut -d' ' -f1)" = "$(sha256sum < "$fixtures/cf-files/f2.bin" | cut -d' ' -f1)" ] \
    || fail "4K: f2.bin differs after the moves"
  # A FAT32 as a disk of 4096-byte sectors holds its system partition: 300
  # MiB, as many clusters as FAT32 needs in fewer sectors than the smallest
  # new FAT32 counts. Moved right and back, each time judged by fsck.fat -n
  # (mtools reads no FAT32 of 4096-byte sectors, so no file hashes) and its
  # volume serial and label kept.
  rm -f "$work/k32.img"; truncate -s 512M "$work/k32.img"
  printf 'label: dos\nstart=256, size=76800, type=c\n' | sfdisk -q "$work/k32.img"
  rm -f "$work/v4.bin"; truncate -s 300M "$work/v4.bin"
  mkfs.fat -F 32 -S 4096 -s 1 -h 256 -i 4c4b3332 -n ESP4K "$work/v4.bin" > /dev/null 2>&1
  dd if="$work/v4.bin" of="$work/k32.img" bs=4096 seek=256 conv=notrunc,sparse status=none
  disks="$(winpath "$work/k32.img")?sector=4096"
  for cmd in "/move:0 /right:16" "/move:0 /left:auto"; do
    # shellcheck disable=SC2086
    run /q /hd:0 $cmd
    [ "$rc" -eq 0 ] || { fail "4K FAT32 $cmd: exit status $rc"; break; }
    moved=$(fdisk -b 4096 -l "$work/k32.img" 2>/dev/null | awk '$1 ~ /k32\.img1$/ {print $2, $4}')
    [ "${moved#* }" -ge 76800 ] 2>/dev/null || fail "4K FAT32 $cmd: the partition is now '$moved'"
    rm -f "$work/p4.bin"
    dd if="$work/k32.img" of="$work/p4.bin" bs=4096 skip="${moved% *}" count="${moved#* }" status=none
    fsck.fat -n "$work/p4.bin" > "$work/judge.txt" 2>&1 || { cat "$work/judge.txt" >> "$work/out.n"; fail "4K FAT32 $cmd: fsck.fat -n"; }
    [ "$(od -An -tx1 -j67 -N15 "$work/p4.bin")" = "$(od -An -tx1 -j67 -N15 "$work/v4.bin")" ] \
      || fail "4K FAT32 $cmd: the volume serial or label changed"
  done
fi

# --- /? names every switch the parser takes
run /?
for sw in $(grep -o 'strKey == L"/[a-z?-]*"' "$here/../../src/console/cmdline.cpp" | sed 's/.*L"\(.*\)"/\1/' | sort -u); do
  grep -qF -- "$sw" "$work/out.n" || fail "/? does not name $sw"
done

[ "$status" -eq 0 ] && echo "checkfirst-e2e: all rows held"
exit "$status"
