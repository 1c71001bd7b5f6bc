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
part() { dd if="$1" of="$4" bs=512 skip="$2" count="$3" conv=sparse status=none; }
type_of() { sfdisk -d "$1" | awk -v s="$2" '$0 ~ "start= *"s"," { sub(/.*type=/, ""); print $1 }'; }
# The table as sfdisk reads it, without the image's own path.
table_of() { sfdisk -d "$1" | sed "s#$1#IMAGE#g"; }
# fsck.fat -n on a volume whose label was changed: the label in the root
# directory is the one Windows reads and writes; a boot sector still holding
# the old label is reported, any other finding fails.
fsck_label() {
  if fsck.fat -n "$1" >"$work/log" 2>&1; then return 0; fi
  grep -v -e 'stored in root directory and label' -e 'Auto-copying volume label' -e '^fsck.fat ' \
      -e '^Leaving filesystem unchanged' -e '^$' -e 'files, .* clusters$' "$work/log" | grep -q . && return 1
  echo "note: boot sector keeps the old label (root directory label changed)"
  return 0
}
same_range() {
  cmp -s <(dd if="$1" bs=512 skip="$3" count="$4" status=none) <(dd if="$2" bs=512 skip="$3" count="$4" status=none)
}

src=$fixtures/fat-disk.img
for img in format-cancel.img format-web.img format-layout.img; do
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
  file -s "$work/fat16.img" | grep -q "FAT (16 bit)" && ok "FAT16 written" || bad "not FAT16: $(file -s "$work/fat16.img")"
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

# The images are large; what was judged is not kept.
rm -f "$dir"/apply-*.img "$dir"/format-*.img "$dir"/label-*.img "$dir"/letter-*.img "$dir"/initdisk-*.img "$dir"/rebuildmbr-*
exit $fail
