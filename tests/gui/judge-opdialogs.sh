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

# The images are large; what was judged is not kept.
rm -f "$dir"/format-*.img
exit $fail
