#!/usr/bin/env bash
# Moves and resizes end to end through console mode: /move and /resize on
# image disks made by sfdisk, sgdisk and the mkfs tools, every file hashed
# before and after, the new extents judged by sfdisk/sgdisk and each volume by
# its own checker at its new place.
# Usage: move-e2e.sh PROGRAM WORKDIR [RUNNER...]   (RUNNER: the Wine runner and its prefix)
set -euo pipefail
prog=$1; work=$2; shift 2
runner=("$@")

rm -rf "$work"; mkdir -p "$work"
work=$(cd "$work" && pwd)
bin="$work/bin"
mkdir -p "$bin"
cp "$prog" "$bin/"
cp -r "$(dirname "$prog")/cfg.ini" "$(dirname "$prog")/lang" "$bin/"
prog="$bin/$(basename "$prog")"

status=0
fail() { echo "move-e2e: $*" >&2; [ -f "$work/out.n" ] && cat "$work/out.n" >&2; status=1; }

# Seeded file contents, the same on every run.
python3 - "$work/content" <<'PY'
import os, random, sys
d = sys.argv[1]
os.makedirs(d, exist_ok=True)
for i, n in enumerate([3 << 20, 700000, 40000, 1500, 0, 123457]):
    with open(f"{d}/f{i}.bin", "wb") as f:
        f.write(random.Random(i + 1).randbytes(n))
PY
files=(f0.bin f1.bin f2.bin f3.bin f4.bin f5.bin)

# run DISKS ARGS...: one console run on the images; output in out.n, status in rc.
run() {
  local disks=$1; shift
  if [ ${#runner[@]} -gt 0 ]; then
    disks=$(echo "$disks" | sed -e 's#/#\\#g' -e 's#\(^\|;\)\\#\1Z:\\#g')
  fi
  set +e
  ZELTRIX_DISKS="$disks" "${runner[@]}" "$prog" /q "$@" > "$work/out.txt" 2>&1
  rc=$?
  set -e
  tr -d '\r' < "$work/out.txt" > "$work/out.n"
}

# The start and size of partition N (1-based) as sfdisk reads the table.
bs=512
extent() { sfdisk -d "$1" 2>/dev/null | sed -n "s/^[^ ]*$2 : start= *\([0-9]*\), size= *\([0-9]*\).*/\1 \2/p"; }
part_out() {  # image partition-number -> part.bin
  local e; e=$(extent "$1" "$2")
  dd if="$1" of="$work/part.bin" bs=1M iflag=skip_bytes,count_bytes skip=$((${e% *} * bs)) count=$((${e#* } * bs)) status=none
}

# Hashes of the named files as each file system's own reader gives them.
hashes() {  # fs part-image
  local f
  # exFAT has no file reader here: the volume itself must be the same bytes
  # (its partition offset is 0, which a move keeps).
  [ "$1" = exfat ] && { sha256sum < "$2"; return; }
  for f in "${files[@]}"; do
    case $1 in
      ntfs) ntfscat -f "$2" "$f" 2>/dev/null | sha256sum ;;
      fat) mtype -i "$2" "::$f" 2>/dev/null | sha256sum ;;
      ext) debugfs -R "cat /$f" "$2" 2>/dev/null | sha256sum ;;
    esac
  done
}
want_hashes() { local f; for f in "${files[@]}"; do sha256sum < "$work/content/$f"; done; }

fill() {  # fs part-image
  local f
  for f in "${files[@]}"; do
    case $1 in
      ntfs) ntfscp -q "$2" "$work/content/$f" "$f" ;;
      fat) mcopy -i "$2" "$work/content/$f" "::$f" ;;
      ext) debugfs -w -R "write $work/content/$f $f" "$2" > /dev/null 2>&1 ;;
      exfat) ;;
    esac
  done
}

mkvol() {  # fs label part-image sector-size start
  case $1 in
    ntfs) mkntfs -q -F -Q -L "$2" -s "$4" -p "$5" -H 255 -S 63 "$3" > /dev/null 2>&1 ;;
    fat32) mkfs.fat -F 32 -n "$2" -S "$4" -h "$5" "$3" > /dev/null ;;
    fat16) mkfs.fat -F 16 -n "$2" -S "$4" -h "$5" "$3" > /dev/null ;;
    exfat) mkfs.exfat -L "$2" -b 4096 "$3" > /dev/null 2>&1 ;;
    ext4) mkfs.ext4 -q -F -L "$2" -b 4096 "$3" ;;
  esac
}

# The file system's checker at the partition's place (part.bin holds it).
check() {  # fs
  case $1 in
    ntfs) ntfsresize --check --no-progress-bar "$work/part.bin" > /dev/null 2>&1 &&
          ntfsresize -i -f --no-progress-bar "$work/part.bin" > /dev/null 2>&1 && ntfsfix -n "$work/part.bin" > /dev/null 2>&1 ;;
    fat32|fat16) fsck.fat -n "$work/part.bin" > /dev/null 2>&1 ;;
    exfat) fsck.exfat -n "$work/part.bin" > /dev/null 2>&1 ;;
    ext4) e2fsck -fn "$work/part.bin" > /dev/null 2>&1 ;;
  esac
}

readers() {  # fs -> the hash reader's family
  case $1 in ntfs) echo ntfs ;; fat32|fat16) echo fat ;; exfat) echo exfat ;; ext4) echo ext ;; esac
}

# One case: a disk made with TABLE (sfdisk script, or "gpt:" + sgdisk
# arguments), a volume FS in partition N, the command, and the extent the
# table must hold afterwards ("start size"; "-" for either: any).
case_run() {
  local name=$1 table=$2 sectors=$3 n=$4 fs=$5 want=$6; shift 6
  img="$work/$name.img"
  local opt=""
  bs=512
  [ "$sectors" = 4096 ] && { bs=4096; opt="?sector=4096"; }
  rm -f "$img"
  truncate -s 256M "$img"
  if [[ $table == gpt:* ]]; then
    # shellcheck disable=SC2086
    sgdisk ${table#gpt:} "$img" > /dev/null 2>&1
  else
    printf '%b' "$table" | sfdisk -q "$img"
  fi
  local e; e=$(extent "$img" "$n")
  local start=${e% *} size=${e#* }
  truncate -s $((size * bs)) "$work/vol.bin"
  mkvol "$fs" VOL "$work/vol.bin" "$bs" "$start"
  fill "$(readers "$fs")" "$work/vol.bin"
  local before; before=$(hashes "$(readers "$fs")" "$work/vol.bin")
  dd if="$work/vol.bin" of="$img" bs=1M oflag=seek_bytes seek=$((start * bs)) conv=notrunc status=none
  rm -f "$work/vol.bin"
  local guid_before=""
  [[ $table == gpt:* ]] && guid_before=$(sgdisk -i "$n" "$img" 2>/dev/null | grep -E 'GUID|name')

  run "$img$opt" "$@"
  [ "$rc" -eq 0 ] || { fail "$name: exit status $rc"; return; }
  grep -qF "All operations were completed successfully." "$work/out.n" || { fail "$name: no success text"; return; }
  local got; got=$(extent "$img" "$n")
  [ "$want" = "-" ] || [ "$got" = "$want" ] || fail "$name: extent '$got', not '$want'"
  [ "$got" != "$e" ] || fail "$name: the extent did not change"
  if [[ $table == gpt:* ]]; then
    sgdisk -v "$img" 2>&1 | grep 'No problems found' >/dev/null || fail "$name: sgdisk -v"
    [ "$(sgdisk -i "$n" "$img" 2>/dev/null | grep -E 'GUID|name')" = "$guid_before" ] || fail "$name: the GPT entry lost its identity"
  else
    sfdisk -V "$img" > /dev/null 2>&1 || fail "$name: sfdisk -V"
  fi
  part_out "$img" "$n"
  check "$fs" || fail "$name: the $fs checker finds fault at the new place"
  [ "$(hashes "$(readers "$fs")" "$work/part.bin")" = "$before" ] || fail "$name: the files changed"
  [ "$before" = "$(want_hashes)" ] || [ "$fs" = exfat ] || fail "$name: the fixture lacks its files"
  rm -f "$img" "$work/part.bin"
}

# A far move of a volume the sector mover carries (no overlap, so no
# journal) has it on the disk before the table names it: in the trace of
# the run's writes a flush of the disk lies between the last write into the
# new place and the first table write after it. Without it a cut could keep
# the table and lose the volume in the disk's cache.
far_order() {  # fs gpt-type
  local img="$work/far.img" trace="$work/far.trace" name="$1-far"
  rm -f "$img" "$trace"
  truncate -s 256M "$img"
  sgdisk -o -n1:2048:+64M -t1:"$2" "$img" > /dev/null 2>&1
  truncate -s 64M "$work/vol.bin"
  mkvol "$1" VOL "$work/vol.bin" 512 2048
  dd if="$work/vol.bin" of="$img" bs=1M seek=1 conv=notrunc status=none
  rm -f "$work/vol.bin"
  ZELTRIX_CUT_TRACE="$trace" run "$img" /hd:0 /move:0 /right:100
  [ "$rc" -eq 0 ] || { fail "$name: exit status $rc"; return; }
  local e; e=$(extent "$img" 1)
  [ "${e% *}" -gt $((2048 + 131072)) ] || { fail "$name: extent '$e' overlaps the old one"; return; }
  awk -v lo=$((${e% *} * 512)) -v hi=$(((${e% *} + ${e#* }) * 512)) '
    $2 == "disk" && NF == 5 { if ($4 >= lo && $4 < hi) { data = $1; table = 0 } else if (data && !table) table = $1 }
    $2 == "flush" && $3 == "disk" { flush[NR] = $1 }
    END {
      if (!data || !table) { print "no data or no table write in the trace"; exit 1 }
      for (i in flush) if (flush[i] >= data && flush[i] < table) exit 0
      print "no flush of the disk between write " data " (the volume) and write " table " (the table)"; exit 1
    }' "$trace" >&2 || fail "$name: the table may reach the disk before the volume"
  rm -f "$img" "$trace"
}

mbr2='label: dos\nstart=2048, size=131072, type=7\nstart=327680, size=131072, type=c\n'
logical='label: dos\nstart=2048, size=65536, type=c\nstart=131072, size=393216, type=5\nstart=133120, size=131072, type=7\n'
gpt='gpt:-o -n1:2048:+64M -t1:0700 -c1:Mine'
ext='label: dos\nstart=2048, size=131072, type=83\n'
mbr4k='label: dos\nstart=256, size=16384, type=7\n'

# name table sector-size partition fs want command...
if [ ${#runner[@]} -eq 0 ]; then
  case_run ntfs-near "$mbr2" 512 1 ntfs "6144 131072" /hd:0 /move:0 /right:2
  case_run ntfs-far "$mbr2" 512 1 ntfs "96384 144591" /hd:0 /move:0 /right:48
  case_run ntfs-grow "$mbr2" 512 1 ntfs "2048 163840" /hd:0 /resize:0 /extend:16
  case_run ntfs-shrink-left "$mbr2" 512 1 ntfs "34816 98304" /hd:0 /resize:0 /reduce-left:16
  case_run fat32-grow "$mbr2" 512 2 fat32 "327680 163840" /hd:0 /resize:1 /extend:16
  case_run fat32-left "$mbr2" 512 2 fat32 "289170 144585" /hd:0 /move:1 /left:16
  case_run fat32-shrink "$mbr2" 512 2 fat32 "327680 98304" /hd:0 /resize:1 /reduce-right:16
  case_run ntfs-logical "$logical" 512 5 ntfs "-" /hd:0 /move:1 /right:8
  case_run fat16-gpt "$gpt" 512 1 fat16 "34816 131072" /hd:0 /move:0 /right:16
  case_run exfat-gpt "$gpt" 512 1 exfat "34816 131072" /hd:0 /move:0 /right:16
  case_run ext4-mbr "$ext" 512 1 ext4 "34816 131072" /hd:0 /move:0 /right:16
  # On 4096-byte sectors a cylinder spans 255 tracks of 8 such sectors (the
  # classic track's 63 x 512 bytes, rounded up), so the 16 MiB asked for
  # lands on the cylinder at 15 MiB, not on one 62.7 MiB away.
  case_run ntfs-4k "$mbr4k" 4096 1 ntfs "4080 18360" /hd:0 /move:0 /right:16
  far_order exfat 0700
  far_order ext4 8300
else
  case_run ntfs-far "$mbr2" 512 1 ntfs "96384 144591" /hd:0 /move:0 /right:48
  case_run fat32-grow "$mbr2" 512 2 fat32 "327680 163840" /hd:0 /resize:1 /extend:16
  case_run exfat-gpt "$gpt" 512 1 exfat "34816 131072" /hd:0 /move:0 /right:16
  case_run ntfs-grow "$mbr2" 512 1 ntfs "2048 163840" /hd:0 /resize:0 /extend:16
fi
exit $status
