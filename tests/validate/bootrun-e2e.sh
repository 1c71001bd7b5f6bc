#!/usr/bin/env bash
# The boot-time runner end to end: a hand-off file written as the format
# says (UTF-16LE made by iconv) for two disks made by sfdisk and sgdisk and
# listed in the other order, run by kvzxrun, judged by sfdisk, sgdisk,
# fsck.fat and the file's pointer read back through iconv. A damaged file or
# disks that are not the file's run nothing.
# Usage: bootrun-e2e.sh KVZXRUN WORKDIR [RUNNER...]   (RUNNER: the Wine runner and its prefix)
set -euo pipefail
prog=$1; work=$2; shift 2
runner=("$@")

rm -rf "$work"; mkdir -p "$work"
work=$(cd "$work" && pwd)
bin="$work/bin"
mkdir -p "$bin" "$work/Windows"
cp "$prog" "$bin/"
cp -r "$(dirname "$prog")/cfg.ini" "$(dirname "$prog")/lang" "$bin/"
prog="$bin/$(basename "$prog")"

status=0
fail() { echo "bootrun-e2e: $*" >&2; [ -f "$work/out.n" ] && cat "$work/out.n" >&2; status=1; }

# The program's view of a path: under Wine a Z: path.
native() {
  if [ ${#runner[@]} -gt 0 ]; then echo "$1" | sed -e 's#/#\\#g' -e 's#^\\#Z:\\#'; else echo "$1"; fi
}

make_disks() {
  rm -f "$work/mbr.img" "$work/gpt.img"
  truncate -s 200M "$work/mbr.img" "$work/gpt.img"
  printf 'label: dos\nlabel-id: 0x5eedf00d\nstart=2048, size=120000, type=c\nstart=124928, size=120000, type=c\n' |
    sfdisk -q "$work/mbr.img" >/dev/null
  sgdisk -o -U 0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9 "$work/gpt.img" >/dev/null
}

# The file as the writer makes it; disk 0 is the MBR disk, disk 1 the GPT disk.
write_handoff() {
  printf '%s\r\n' \
    'Pointer=1;' \
    'DiskIndex=0;PartitionCount=2;DiskSign=5eedf00d;' '' \
    'DiskIndex=1;PartitionCount=0;DiskSign=0a1b2c3d4e5f607100000082000000c6;DiskGuid=3d2c1b0a5f4e71608293a4b5c6d7e8f9;' '' \
    'Operation=0;DiskIndex=1;StartSector=2048;TotalSector=150001;IsPrimary=1;DriveLetter=*;Label=NEWVOL;FileSysType=0;ClusterSize=0;SSD=2048;exClusterSize=0;' \
    'Operation=1;DiskIndex=0;StartSector=2048;Label=CARRIED;FileSysType=0;ClusterSize=0;exClusterSize=0;' \
    'Operation=2;DiskIndex=0;StartSector=124928;IsErase=0;GA=0;' |
    iconv -f UTF-8 -t UTF-16LE > "$work/Windows/kvzx.ini"
}

run() {
  set +e
  ZELTRIX_DISKS="$(native "$work/gpt.img");$(native "$work/mbr.img")" ZELTRIX_WINDOWS="$(native "$work/Windows")" \
    "${runner[@]}" "$prog" > "$work/out.txt" 2>&1
  rc=$?
  set -e
  tr -d '\r' < "$work/out.txt" > "$work/out.n"
}

pointer() { iconv -f UTF-16LE -t UTF-8 "$work/Windows/kvzx.ini" | head -1 | tr -d '\r'; }

fat_ok() {  # image start count
  dd if="$1" of="$work/part.bin" bs=1M iflag=skip_bytes,count_bytes skip=$(($2 * 512)) count=$(($3 * 512)) status=none
  fsck.fat -n "$work/part.bin" > "$work/fsck.txt" 2>&1 || { cat "$work/fsck.txt" >&2; return 1; }
}

# 1. The whole queue runs, its disks found again under the other numbers.
make_disks
write_handoff
run
[ "$rc" = 0 ] || fail "the runner ended with $rc"
[ "$(pointer)" = "Pointer=0;" ] || fail "pointer after the run: $(pointer)"
sfdisk -d "$work/mbr.img" > "$work/mbr.d"
grep -q 'start= *2048, size= *120000, type=c' "$work/mbr.d" || fail "MBR partition 1 changed: $(cat "$work/mbr.d")"
grep -q 'start= *124928' "$work/mbr.d" && fail "MBR partition 2 was not deleted"
sfdisk -V "$work/mbr.img" > /dev/null 2>&1 || fail "sfdisk -V finds the MBR table wrong"
sgdisk -v "$work/gpt.img" | grep 'No problems found' >/dev/null || fail "sgdisk -v finds problems"
sfdisk -d "$work/gpt.img" | grep 'start= *2048, size= *150000' >/dev/null || fail "GPT partition: $(sfdisk -d "$work/gpt.img")"
fat_ok "$work/mbr.img" 2048 120000 || fail "fsck.fat on the formatted partition"
[ "$(fatlabel "$work/part.bin" 2>/dev/null | tr -d ' ')" = CARRIED ] || fail "label: $(fatlabel "$work/part.bin" 2>&1)"
fat_ok "$work/gpt.img" 2048 150000 || fail "fsck.fat on the created partition"
grep -q 'Operation 3 of 3' "$work/out.n" || fail "no progress of the last operation"
# Started again there is nothing to do.
before=$(md5sum < "$work/mbr.img")
run
[ "$rc" = 0 ] || fail "a second start ended with $rc"
[ "$(md5sum < "$work/mbr.img")" = "$before" ] || fail "a second start changed the disk"

# 2. A damaged file (its last line cut) and a file of other disks run nothing.
for damage in cut otherdisk; do
  make_disks
  write_handoff
  if [ $damage = cut ]; then
    truncate -s -14 "$work/Windows/kvzx.ini"
  else
    sgdisk -U 0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8FA "$work/gpt.img" >/dev/null
  fi
  m=$(md5sum < "$work/mbr.img"); g=$(md5sum < "$work/gpt.img"); f=$(md5sum < "$work/Windows/kvzx.ini")
  run
  [ "$rc" = 2 ] || fail "$damage: the runner ended with $rc, not 2"
  [ "$(md5sum < "$work/mbr.img")" = "$m" ] && [ "$(md5sum < "$work/gpt.img")" = "$g" ] || fail "$damage: a disk changed"
  [ "$(md5sum < "$work/Windows/kvzx.ini")" = "$f" ] || fail "$damage: the file changed"
done

rm -f "$work"/*.img "$work/part.bin"
[ $status = 0 ] && echo "bootrun-e2e: 1 passed, 0 failed" || echo "bootrun-e2e: 0 passed, 1 failed"
exit $status
