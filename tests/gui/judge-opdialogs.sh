#!/usr/bin/env bash
# Judges the images the operation dialogs' GUI tests left behind, with the
# host's own tools: the partition tables by sfdisk, formatted volumes by
# ntfsfix and fsck.fat, labels by ntfslabel and fatlabel, untouched
# partitions and images compared byte for byte with their fixtures.
# Usage: judge-opdialogs.sh IMAGES_DIR FIXTURES_DIR
set -euo pipefail
dir=$1 fixtures=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }
ok() { echo "ok: $*"; }

# part IMAGE START COUNT OUT: one partition as a file of its own.
part() { dd if="$1" of="$4" bs=1M iflag=skip_bytes,count_bytes skip=$(($2 * 512)) count=$(($3 * 512)) conv=sparse status=none; }
type_of() { sfdisk -d "$1" | awk -v s="$2" '$0 ~ "start= *"s"," { sub(/.*type=/, ""); print $1 }'; }
# The table as sfdisk reads it, without the image's own path.
table_of() { sfdisk -d "$1" | sed "s#$1#IMAGE#g"; }
# fsck.fat -n on a volume whose label was changed: the label in the root
# directory is the one Windows reads and writes; a boot sector still holding
# the old label is reported, any other finding fails.
fsck_label() {
  if fsck.fat -n "$1" >"$work/log" 2>&1; then return 0; fi
  grep -v -e 'stored in root directory and label' -e 'Auto-copying volume label' -e '^fsck.fat ' \
      -e '^Leaving filesystem unchanged' -e '^$' -e 'files, .* clusters$' "$work/log" | grep . >/dev/null && return 1
  echo "note: boot sector keeps the old label (root directory label changed)"
  return 0
}
same_range() {
  cmp -s <(dd if="$1" bs=1M iflag=skip_bytes,count_bytes skip=$(($3 * 512)) count=$(($4 * 512)) status=none) <(dd if="$2" bs=1M iflag=skip_bytes,count_bytes skip=$(($3 * 512)) count=$(($4 * 512)) status=none)
}

src=$fixtures/fat-disk.img
for img in format-cancel.img format-web.img format-layout.img move-refused.img; do
  [ -f "$dir/$img" ] || { bad "$img missing"; continue; }
  cmp -s "$dir/$img" "$src" && ok "$img untouched" || bad "$img changed though nothing was queued"
done

img=$dir/format-fat32-ntfs.img
if [ -f "$img" ]; then
  [ "$(type_of "$img" 133120)" = 7 ] && ok "FAT32 partition now type 7" || bad "type of the formatted partition: $(type_of "$img" 133120)"
  [ "$(type_of "$img" 2048)" = 6 ] && ok "FAT16 partition keeps type 6" || bad "FAT16 type changed"
  part "$img" 133120 262144 "$work/ntfs.img"
  ntfsfix -n "$work/ntfs.img" >"$work/log" 2>&1 && ok "ntfsfix -n passes" || { cat "$work/log"; bad "ntfsfix -n"; }
  label=$(ntfslabel "$work/ntfs.img" 2>/dev/null || true)
  [ "$label" = newvol ] && ok "NTFS label newvol" || bad "NTFS label '$label'"
  same_range "$img" "$src" 2048 131072 && ok "FAT16 partition byte-identical" || bad "FAT16 partition changed"
  same_range "$img" "$src" 0 1 || true
else
  bad "format-fat32-ntfs.img missing"
fi

img=$dir/format-fat16-mouse.img
if [ -f "$img" ]; then
  part "$img" 2048 131072 "$work/fat16.img"
  fsck.fat -n "$work/fat16.img" >"$work/log" 2>&1 && ok "fsck.fat -n passes" || { cat "$work/log"; bad "fsck.fat -n"; }
  file -s "$work/fat16.img" | grep "FAT (16 bit)" >/dev/null && ok "FAT16 written" || bad "not FAT16: $(file -s "$work/fat16.img")"
  label=$(fatlabel "$work/fat16.img" 2>/dev/null | sed 's/ *$//' || true)
  [ "$label" = DATA ] || [ "$label" = data ] && ok "FAT label $label" || bad "FAT label '$label'"
  same_range "$img" "$src" 133120 262144 && ok "FAT32 partition byte-identical" || bad "FAT32 partition changed"
else
  bad "format-fat16-mouse.img missing"
fi

# Labels: the table and every other partition unchanged, the volume still
# clean, the new label read back by fatlabel.
img=$dir/label-layout.img
[ -f "$img" ] || bad "label-layout.img missing"
[ ! -f "$img" ] || { cmp -s "$img" "$src" && ok "label-layout.img untouched" || bad "label-layout.img changed though nothing was queued"; }
# label_case IMAGE START COUNT LABEL OTHER_START OTHER_COUNT
label_case() {
  local img=$dir/$1
  [ -f "$img" ] || { bad "$1 missing"; return; }
  [ "$(table_of "$img")" = "$(table_of "$src")" ] && ok "$1: table unchanged" || bad "$1: table changed"
  part "$img" "$2" "$3" "$work/vol.img"
  fsck_label "$work/vol.img" && ok "$1: fsck.fat -n passes" || { cat "$work/log"; bad "$1: fsck.fat -n"; }
  local label
  label=$(fatlabel "$work/vol.img" 2>/dev/null | sed 's/ *$//' || true)
  [ "${label,,}" = "$4" ] && ok "$1: label $label" || bad "$1: label '$label', wanted $4"
  same_range "$img" "$src" "$5" "$6" && ok "$1: other partition byte-identical" || bad "$1: other partition changed"
}
label_case label-fat32-keyboard.img 133120 262144 backupdisk1 2048 131072
label_case label-fat16-mouse.img 2048 131072 logs 133120 262144

# Letter changes were only queued (image disks take no letters) and the GPT
# rebuild was declined: nothing of those images may have changed.
for img in letter-layout.img letter-keyboard.img initdisk-layout.img; do
  [ -f "$dir/$img" ] || { bad "$img missing"; continue; }
  cmp -s "$dir/$img" "$src" && ok "$img untouched" || bad "$img changed though nothing was executed"
done
img=$dir/rebuildmbr-gpt.img
[ -f "$img" ] || bad "rebuildmbr-gpt.img missing"
[ ! -f "$img" ] || { cmp -s "$img" "$fixtures/gpt-named.img" && ok "rebuildmbr-gpt.img untouched" || bad "rebuildmbr-gpt.img changed after No"; }

# Rebuild MBR: the boot code is the chosen generation's, the signature, the
# table and the rest of the disk are what they were.
img=$dir/rebuildmbr-mbr.img
if [ -f "$img" ] && [ -f "$dir/rebuildmbr-mbr.code" ]; then
  cmp -s <(head -c 440 "$img") "$dir/rebuildmbr-mbr.code" && ok "boot code written" || bad "boot code differs from the chosen kind"
  cmp -s <(head -c 440 "$img") <(head -c 440 "$src") && bad "boot code unchanged" || ok "boot code replaced"
  cmp -s <(tail -c +441 "$img" | head -c 72) <(tail -c +441 "$src" | head -c 72) && ok "signature and table bytes unchanged" || bad "bytes 440-511 changed"
  [ "$(table_of "$img")" = "$(table_of "$src")" ] && ok "sfdisk -d: table unchanged" || bad "sfdisk -d: table changed"
  cmp -s <(tail -c +513 "$img") <(tail -c +513 "$src") && ok "rest of the disk byte-identical" || bad "data beyond sector 0 changed"
else
  bad "rebuildmbr-mbr.img or its expected code missing"
fi


# Create: the new partition is in the table where the record put it, its
# volume is clean, and the partitions that were there are byte-identical.
img=$dir/create-layout.img
[ -f "$img" ] || bad "create-layout.img missing"
[ ! -f "$img" ] || { cmp -s -n "$(stat -c %s "$src")" "$img" "$src" && ok "create-layout.img untouched" || bad "create-layout.img changed though nothing was queued"; }
# gpt4k IMAGE: the entries of a GPT of 4096-byte sectors as "start size" lines,
# after checking the header's and the array's CRCs (sfdisk reads files as
# 512-byte disks).
gpt4k() {
  python3 - "$1" <<'PY'
import struct, sys, zlib
b = 4096
with open(sys.argv[1], 'rb') as f:
    f.seek(b); h = f.read(92)
    assert h[:8] == b'EFI PART', 'no GPT header at LBA 1'
    size = struct.unpack_from('<I', h, 12)[0]
    crc = struct.unpack_from('<I', h, 16)[0]
    assert zlib.crc32(h[:16] + b'\0\0\0\0' + h[20:size]) & 0xffffffff == crc, 'header CRC'
    lba, n, esz, acrc = struct.unpack_from('<QIII', h, 72)
    f.seek(lba * b); arr = f.read(n * esz)
    assert zlib.crc32(arr) & 0xffffffff == acrc, 'entry array CRC'
    for i in range(n):
        e = arr[i * esz:(i + 1) * esz]
        if e[:16] != bytes(16):
            first, last = struct.unpack_from('<QQ', e, 32)
            print(first, last - first + 1)
PY
}
# table IMAGE SECTOR_SIZE: "start size" of every entry.
table() {
  if [ "$2" = 4096 ]; then gpt4k "$1"; else sfdisk -d "$1" | awk -F'[=,]' '/start=/ { gsub(/ /, ""); print $2, $4 }'; fi
}
# create_case IMAGE ORIGINAL SECTOR_SIZE KEEP_FROM KEEP_COUNT WANT_ENTRIES CHECKER
create_case() {
  local img=$dir/$1 orig=$2 bs=$3
  [ -f "$img" ] && [ -f "$img.start" ] || { bad "$1 or its start missing"; return; }
  local start size parts
  start=$(tr -d '\r\n' <"$img.start")
  table "$img" "$bs" >"$work/table" 2>"$work/log" || { cat "$work/log"; bad "$1: the table does not read back"; return; }
  size=$(awk -v s="$start" '$1 == s { print $2 }' "$work/table")
  [ -n "$size" ] && ok "$1: the table shows the new partition at $start ($size sectors)" || { cat "$work/table"; bad "$1: no partition at $start"; return; }
  parts=$(wc -l <"$work/table")
  [ "$parts" = "$6" ] && ok "$1: $parts entries" || bad "$1: $parts entries, wanted $6"
  if [ "$bs" = 512 ]; then
    sfdisk --verify "$img" >"$work/log" 2>&1 && ok "$1: sfdisk --verify" || { cat "$work/log"; bad "$1: sfdisk --verify"; }
  fi
  dd if="$img" of="$work/new.img" bs="$bs" skip="$start" count="$size" status=none
  case $7 in
    ntfs) ntfsfix -n "$work/new.img" >"$work/log" 2>&1 && ok "$1: ntfsfix -n passes" || { cat "$work/log"; bad "$1: ntfsfix -n"; } ;;
    fat32) fsck.fat -n "$work/new.img" >"$work/log" 2>&1 && ok "$1: fsck.fat -n passes" || { cat "$work/log"; bad "$1: fsck.fat -n"; }
           file -s "$work/new.img" | grep "FAT (32 bit)" >/dev/null && ok "$1: FAT32 written" || bad "$1: not FAT32: $(file -s "$work/new.img")"
           label=$(fatlabel "$work/new.img" 2>/dev/null | sed 's/ *$//' || true)
           [ "${label,,}" = logs ] || [ "$8" != label ] && ok "$1: label '$label'" || bad "$1: label '$label'" ;;
  esac
  cmp -s <(dd if="$img" bs="$bs" skip="$4" count="$5" status=none) <(dd if="$orig" bs="$bs" skip="$4" count="$5" status=none) \
    && ok "$1: the old partitions are byte-identical" || bad "$1: an old partition changed"
}
create_case create-mbr-primary.img "$src" 512 2048 393216 3 ntfs
create_case create-mbr-logical.img "$src" 512 2048 393216 4 fat32 label
create_case create-gpt-ntfs.img "$fixtures/gpt-named.img" 512 2048 147456 7 ntfs
create_case create-4k.img "$dir/create-4k.img.orig" 4096 256 4096 2 ntfs
img=$dir/create-mbr-logical.img
[ ! -f "$img" ] || { sfdisk -d "$img" | grep -Eq 'type=(5|f|85)$' && ok "create-mbr-logical.img: extended partition" || bad "create-mbr-logical.img: no extended partition"; }
img=$dir/create-gpt-ntfs.img
if [ -f "$img" ]; then
  sgdisk -v "$img" >"$work/log" 2>&1 && grep -q "No problems found" "$work/log" && ok "create-gpt-ntfs.img: sgdisk -v" || { cat "$work/log"; bad "create-gpt-ntfs.img: sgdisk -v"; }
fi

# Delete and wipe: the table as the plan leaves it, wiped ranges read back
# as the method writes them, everything else byte-identical.
zeros() { cmp -s <(dd if="$1" bs=512 skip="$2" count="$3" status=none) <(head -c $(( $3 * 512 )) /dev/zero); }
entries() { sfdisk -d "$1" 2>/dev/null | grep -c 'start=' || true; }
wipe_case() {  # IMAGE WANT_ENTRIES
  local img=$dir/$1
  [ -f "$img" ] || { bad "$1 missing"; return 1; }
  local n; n=$(entries "$img")
  [ "$n" = "$2" ] && ok "$1: sfdisk -d shows $n entries" || { bad "$1: $n entries, wanted $2"; return 1; }
}
# The delete dialogs, the newer one and the plain older one: a quick delete
# keeps the data, a delete after zeros leaves zeros.
for img in delete-only.img plain-delete-quick.img; do
  if wipe_case $img 1; then
    same_range "$dir/$img" "$src" 2048 393216 && ok "$img: data kept, other partition byte-identical" || bad "$img: data changed"
  fi
done
for img in delete-zeros.img plain-delete-fill.img; do
  if wipe_case $img 1; then
    zeros "$dir/$img" 2048 131072 && ok "$img: the partition reads back as zeros" || bad "$img: not zeros"
    same_range "$dir/$img" "$src" 133120 262144 && ok "$img: other partition byte-identical" || bad "$img: other partition changed"
  fi
done
if wipe_case delete-all.img 0; then
  same_range "$dir/delete-all.img" "$src" 1 409599 && ok "delete-all.img: only the table changed" || bad "delete-all.img: data changed"
fi
if wipe_case wipe-part-zeros.img 1; then
  zeros "$dir/wipe-part-zeros.img" 133120 262144 && ok "wipe-part-zeros.img: the partition reads back as zeros" || bad "wipe-part-zeros.img: not zeros"
  same_range "$dir/wipe-part-zeros.img" "$src" 2048 131072 && ok "wipe-part-zeros.img: other partition byte-identical" || bad "wipe-part-zeros.img: other partition changed"
fi
if wipe_case wipe-free-random.img 2; then
  img=$dir/wipe-free-random.img
  zeros "$img" 395264 2048 && bad "wipe-free-random.img: the free space is still zeros" || ok "wipe-free-random.img: the free space holds random data"
  same_range "$img" "$src" 0 395264 && ok "wipe-free-random.img: table and partitions byte-identical" || bad "wipe-free-random.img: a partition changed"
fi
img=$dir/wipe-disk-zeros.img
if [ -f "$img" ]; then
  cmp -s "$img" <(head -c "$(stat -c %s "$img")" /dev/zero) && ok "wipe-disk-zeros.img: the whole disk reads back as zeros" || bad "wipe-disk-zeros.img: not all zeros"
else
  bad "wipe-disk-zeros.img missing"
fi
for img in wipe-layout.img plain-layout.img; do
  [ -f "$dir/$img" ] || { bad "$img missing"; continue; }
  cmp -s "$dir/$img" "$src" && ok "$img untouched" || bad "$img changed though nothing was queued"
done

# Apply from the main window: the format to NTFS and the set-active ran;
# the FAT16 partition, only flagged active, keeps every byte and its files.
img=$dir/apply-format-active.img
if [ -f "$img" ]; then
  sfdisk -d "$img" >"$work/apply.table"
  [ "$(type_of "$img" 133120)" = 7 ] && ok "apply: FAT32 partition now type 7" || bad "apply: type $(type_of "$img" 133120)"
  grep -q 'start= *2048,.*bootable' "$work/apply.table" && ok "apply: first partition active" || bad "apply: first partition not active"
  [ "$(grep -c bootable "$work/apply.table")" = 1 ] && ok "apply: one active partition" || bad "apply: active flags"
  part "$img" 133120 262144 "$work/apply-ntfs.img"
  ntfsfix -n "$work/apply-ntfs.img" >"$work/log" 2>&1 && ok "apply: ntfsfix -n passes" || { cat "$work/log"; bad "apply: ntfsfix -n"; }
  label=$(ntfslabel "$work/apply-ntfs.img" 2>/dev/null || true)
  [ "$label" = NEWVOL ] && ok "apply: NTFS label NEWVOL" || bad "apply: NTFS label '$label'"
  same_range "$img" "$src" 2048 131072 && ok "apply: FAT16 partition byte-identical" || bad "apply: FAT16 partition changed"
  part "$img" 2048 131072 "$work/apply-fat16.img"
  fsck.fat -n "$work/apply-fat16.img" >"$work/log" 2>&1 && ok "apply: fsck.fat -n passes on FAT16" || { cat "$work/log"; bad "apply: fsck.fat -n"; }
else
  bad "apply-format-active.img missing"
fi
# Cancel at the summary wrote nothing; a write fault in the formatted
# partition left the other partition and the table's first entry alone.
img=$dir/apply-cancel.img
[ -f "$img" ] && { cmp -s "$img" "$src" && ok "apply-cancel.img untouched" || bad "apply-cancel.img changed"; } || bad "apply-cancel.img missing"
img=$dir/apply-fault.img
if [ -f "$img" ]; then
  same_range "$img" "$src" 2048 131072 && ok "apply-fault: FAT16 partition byte-identical" || bad "apply-fault: FAT16 changed"
  [ "$(type_of "$img" 2048)" = 6 ] && ok "apply-fault: FAT16 entry kept" || bad "apply-fault: FAT16 entry changed"
else
  bad "apply-fault.img missing"
fi
# Cancelled during its first record (a wipe of the FAT32 partition): the
# second record (set active) never ran, the FAT16 partition and the table
# are the fixture's.
img=$dir/apply-cancel-run.img
if [ -f "$img" ]; then
  [ "$(table_of "$img")" = "$(table_of "$src")" ] && ok "apply-cancel-run: table unchanged, nothing active" || bad "apply-cancel-run: table changed"
  same_range "$img" "$src" 2048 131072 && ok "apply-cancel-run: FAT16 partition byte-identical" || bad "apply-cancel-run: FAT16 changed"
else
  bad "apply-cancel-run.img missing"
fi
# A run resumed inside WinPE (the progress dialog alone, and the carried
# queue the window picked up) set the first partition active and left the
# FAT32 partition alone.
for name in apply-resume apply-pe-resume; do
  img=$dir/$name.img
  if [ -f "$img" ]; then
    sfdisk -d "$img" >"$work/resume.table"
    grep -q 'start= *2048,.*bootable' "$work/resume.table" && [ "$(grep -c bootable "$work/resume.table")" = 1 ] &&
      ok "$name: first partition the only active one" || bad "$name: active flags"
    same_range "$img" "$src" 133120 262144 && ok "$name: FAT32 partition byte-identical" || bad "$name: FAT32 changed"
  else
    bad "$name.img missing"
  fi
done

# The queue carried over to a second start inside WinPE (the real program,
# its files below a lettered folder) leaves the disk as the same queue
# applied at once: sfdisk reads one table from both, the first partition the
# only active one and the second hidden; the partitions' sectors are the
# fixture's (the carried files never reached the image).
img=$dir/apply-pe-second-start.img direct=$dir/apply-pe-direct.img
if [ -f "$img" ] && [ -f "$direct" ]; then
  [ "$(table_of "$img")" = "$(table_of "$direct")" ] && ok "apply-pe-second-start: sfdisk -d equals the direct run's" ||
    { diff <(table_of "$img") <(table_of "$direct") || true; bad "apply-pe-second-start: table differs from the direct run"; }
  [ "$(type_of "$img" 133120)" = 1c ] && grep -q 'start= *2048,.*bootable' <(sfdisk -d "$img") &&
    ok "apply-pe-second-start: first active, second hidden" || bad "apply-pe-second-start: flags $(type_of "$img" 133120)"
  same_range "$img" "$src" 1 409599 && ok "apply-pe-second-start: only the MBR changed" || bad "apply-pe-second-start: sectors past the MBR changed"
else
  bad "apply-pe-second-start.img or apply-pe-direct.img missing"
fi

# The restart road hands the queue over without writing to the disk (and a
# failed hand-off writes nothing either), and a rescan only reads: these
# images are the fixture's bytes.
for name in apply-restart apply-restart-fails rescan rescan-second; do
  img=$dir/$name.img
  [ -f "$img" ] && { cmp -s "$img" "$src" && ok "$name.img untouched" || bad "$name.img changed"; } || bad "$name.img missing"
done

# The overlap repair shrank the hand-lengthened first entry back to its FAT16
# volume: sfdisk reads the fixture's table again and its check finds no
# overlap; the partitions' sectors are the fixture's.
img=$dir/overlap-repaired.img
if [ -f "$img" ]; then
  [ "$(table_of "$img")" = "$(table_of "$src")" ] && ok "overlap-repaired: sfdisk -d reads the fixture's table" ||
    { table_of "$img"; bad "overlap-repaired: table"; }
  sfdisk -V "$img" 2>&1 | grep 'No errors detected' >/dev/null && ok "overlap-repaired: sfdisk -V clean" || bad "overlap-repaired: sfdisk -V"
  same_range "$img" "$src" 1 409599 && ok "overlap-repaired: only the MBR changed" || bad "overlap-repaired: sectors past the MBR changed"
else
  bad "overlap-repaired.img missing"
fi

# The images are large; what was judged is not kept.
rm -f "$dir"/apply-*.img "$dir"/format-*.img "$dir"/label-*.img "$dir"/letter-*.img "$dir"/initdisk-*.img "$dir"/rebuildmbr-* \
  "$dir"/create-* "$dir"/delete-*.img "$dir"/wipe-*.img "$dir"/plain-*.img "$dir"/old-wipe-*.img "$dir"/rescan*.img "$dir"/overlap-*.img
exit $fail
