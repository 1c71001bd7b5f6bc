#!/usr/bin/env bash
# Holds what the create dialog showed (createdialog_gui_test.cpp leaves it as
# <image>.shown beside each image) against the table the run wrote, read by
# the host's own tools: sfdisk -d on 512-byte sectors, fdisk told the sector
# size on 4096-byte ones (this sfdisk knows no other). The new partition is
# the entry inside the free region the dialog opened on; its free space
# before and after, and its size, must be what the dialog showed, to the two
# decimals shown. The tables must also pass sfdisk -V or sgdisk -v.
# Usage: judge-create.sh IMAGES_DIR
set -euo pipefail
dir=$1
fail=0
shown_files=("$dir"/look-create-*.img.shown)
if [ ! -e "${shown_files[0]}" ]; then
  echo "FAIL: no look-create-*.img.shown in $dir (the GUI test left nothing to judge)"
  exit 1
fi
for shown in "${shown_files[@]}"; do
  img=${shown%.shown}
  name=$(basename "$img")
  sector=$(tr -d '\r' <"$shown" | sed -n 's/^sector //p')
  table=$(tr -d '\r' <"$shown" | sed -n 's/^table //p')
  if [ "$sector" = 512 ]; then
    entries=$(sfdisk -d "$img" | sed -n 's|^.*: *start= *\([0-9]*\), *size= *\([0-9]*\).*$|\1 \2|p')
    if [ "$table" = gpt ]; then
      sgdisk -v "$img" 2>&1 | grep -q "No problems found" && echo "ok: $name: sgdisk -v" ||
        { echo "FAIL: $name: sgdisk -v"; fail=1; }
    else
      sfdisk -V "$img" >/dev/null 2>&1 && echo "ok: $name: sfdisk -V" || { echo "FAIL: $name: sfdisk -V"; fail=1; }
    fi
  else
    entries=$(fdisk -b 4096 -l -o Device,Start,Sectors "$img" | awk '$1 ~ /img[0-9]+$/ {print $2, $3}')
  fi
  if python3 - "$shown" "$entries" "$name" <<'PY'; then :; else fail=1; fi
import sys

shown_path, entries, name = sys.argv[1:4]
shown = dict(line.rstrip("\r\n").split(" ", 1) for line in open(shown_path) if " " in line)
sector = int(shown["sector"])
region_start, region_end = (int(v) for v in shown["region"].split())
units = {"KB": 1024, "MB": 1 << 20, "GB": 1 << 30, "TB": 1 << 40}

def parse(text):
    return float(text[:-2]) * units[text[-2:]], units[text[-2:]]

inside = [tuple(map(int, e.split())) for e in entries.splitlines() if e.strip()]
inside = [(s, n) for s, n in inside if region_start <= s < region_end]
if len(inside) != 1:
    print("FAIL: %s: %d table entries in the free region %d-%d, not one" % (name, len(inside), region_start, region_end))
    sys.exit(1)
start, size = inside[0]
bad = False
for field, sectors in (("before", start - region_start), ("size", size), ("after", region_end - start - size)):
    value, unit = parse(shown[field])
    actual = sectors * sector
    if abs(value - actual) <= unit * 0.005 + 1:
        print("ok: %s: %s shown %s, the table has %d sectors" % (name, field, shown[field], sectors))
    else:
        print("FAIL: %s: %s shown %s, the table has %d sectors (%.0f bytes)" % (name, field, shown[field], sectors, actual))
        bad = True
sys.exit(1 if bad else 0)
PY
done
# What was judged is not kept.
rm -f "$dir"/look-create-*.img "$dir"/look-create-*.img.shown
exit $fail
