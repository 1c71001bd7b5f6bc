#!/usr/bin/env bash
# Holds the values the properties pages showed (props-values.txt, written by
# test_gui_props: image|sector size|start|value control|text) against what
# the reference tools read from the same images: sfdisk --json for the table
# and the disk, ntfsinfo -m for NTFS, fsck.fat -n -v and minfo for FAT,
# dump.exfat for exFAT.
# Usage: judge-props.sh IMAGES_DIR
set -uo pipefail
dir=$1
values="$dir/props-values.txt"
[ -s "$values" ] || { echo "judge-props: no values in $values"; exit 1; }
for tool in sfdisk ntfsinfo fsck.fat minfo dump.exfat jq; do
  command -v "$tool" >/dev/null || { echo "judge-props: $tool is missing"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fails=0 checks=0

expect() { # what got wanted
  checks=$((checks + 1))
  if [ "$2" != "$3" ]; then
    echo "FAIL $1: the page shows '$2', the tool reads '$3'"
    fails=$((fails + 1))
  fi
}

# The table entry of a partition: its size (the entry's own numbers whatever the sector size).
# Each image's table is read once.
entry_size() { # image start
  local json="$work/$(basename "$1").json"
  [ -f "$json" ] || sfdisk --json "$1" >"$json"
  jq -r --argjson s "$2" '.partitiontable.partitions[] | select(.start == $s) | .size' "$json"
}

# A tool's reading of a volume, made once per volume and tool.
reading() { # volume tool...
  local vol=$1; shift
  local out="$vol.$(basename "$1")"
  [ -f "$out" ] || "$@" "$vol" >"$out" 2>/dev/null
  cat "$out"
}

slice() { # image ss start -> file holding the volume
  local out="$work/$(basename "$1")-$3"
  if [ ! -f "$out" ]; then
    local size; size=$(entry_size "$1" "$3")
    dd if="$1" of="$out" bs="$2" skip="$3" count="$size" status=none
  fi
  echo "$out"
}

field() { # text pattern -> the first number after it
  sed -n "s/.*$2[^0-9]*\([0-9][0-9.]*\).*/\1/p" <<<"$1" | head -n 1
}

while IFS='|' read -r image ss start id value; do
  # The values file was written on Windows: its lines end in CR LF.
  value=${value%$'\r'}
  img="$dir/$image"
  [ -f "$img" ] || { echo "FAIL: $img is missing"; fails=$((fails + 1)); continue; }
  where="$image@$start/$id"
  if [ "$start" = "-1" ]; then
    json=$(sfdisk --json "$img")
    case $id in
      disk.1034) expect "$where" "$value" $(( $(stat -L -c %s "$img") / ss )) ;;
      disk.1040)
        sig=$(jq -r .partitiontable.id <<<"$json" | sed 's/^0x//')
        sig=$(printf '%08X' "0x$sig")
        expect "$where" "$value" "${sig:6:2} ${sig:4:2} ${sig:2:2} ${sig:0:2}" ;;
      disk.1036) expect "$where" "$value" $(( $(stat -L -c %s "$img") / ss / (255 * 63) )) ;;
    esac
    continue
  fi
  size=$(entry_size "$img" "$start")
  case $id in
    1034) expect "$where" "$value" "$size" ;;
    6030) expect "$where" "${value%% *}" "$start" ;;
    1041) expect "$where" "${value%% *}" $((start + size - 1)) ;;
  esac
  vol=$(slice "$img" "$ss" "$start")
  kind=$(reading "$vol" file -b -s)
  if [[ $kind == *NTFS* ]]; then
    info=$(reading "$vol" ntfsinfo -m)
    bps=$(field "$info" "Sector Size:")
    cluster=$(field "$info" "Cluster Size:")
    case $id in
      6032) expect "$where" "$value" "$bps" ;;
      6033) expect "$where" "$value" $((cluster / bps)) ;;
      6034) expect "$where" $((value / (cluster / bps))) "$(field "$info" "Volume Size in Clusters:")" ;;
      1053) expect "$where" "$value" "$(field "$info" "LCN of Data Attribute for FILE_MFT:")" ;;
      1051) expect "$where" "$value" $(( $(field "$info" "MFT Record Size:") / bps )) ;;
      1052) expect "$where" "$value" $(( $(field "$info" "Index Block Size:") / bps )) ;;
      6035) expect "$where" "$value" "$(field "$info" "Volume Version:")" ;;
    esac
  elif [[ $kind == *exFAT* ]] || grep -q "Cluster Heap Offset" <<<"$(reading "$vol" dump.exfat)"; then
    dump=$(reading "$vol" dump.exfat)
    bits=$(field "$dump" "Sector per Cluster bits:")
    heap=$(field "$dump" "Cluster Heap Offset (sector offset):")
    fat=$(field "$dump" "FAT Offset(sector offset):")
    case $id in
      6032) expect "$where" "$value" $((1 << $(field "$dump" "Sector Size Bits:"))) ;;
      6033) expect "$where" "$value" $((1 << bits)) ;;
      1046) expect "$where" "$value" $(( (1 << bits) * ($(field "$dump" "Root Cluster (cluster offset):") - 2) + heap )) ;;
      1047 | 1049) expect "$where" "$value" "$fat" ;;
      1048) expect "$where" "$value" "$(field "$dump" "FAT Length(sectors):")" ;;
      1050) expect "$where" "$value" "$heap" ;;
    esac
  elif [[ $kind == *FAT* ]]; then
    fsck=$(reading "$vol" fsck.fat -n -v)
    info=$(reading "$vol" minfo -i)
    case $id in
      6032) expect "$where" "$value" "$(sed -n 's/^ *\([0-9]*\) bytes per logical sector.*/\1/p' <<<"$fsck")" ;;
      6033) expect "$where" "$value" "$(field "$info" "cluster size:")" ;;
      1046)
        entries=$(field "$info" "max available root directory slots:")
        if [ "${entries:-0}" = 0 ]; then
          expect "$where" "$([[ $value =~ ^[0-9]+$ ]] && echo number || echo text)" text
        else
          expect "$where" "$value" $((entries * 32 / ss))
        fi ;;
      1047) expect "$where" "$value" "$(sed -n 's/^First FAT starts at byte [0-9]* (sector \([0-9]*\)).*/\1/p' <<<"$fsck")" ;;
      1048) expect "$where" "$value" "$(sed -n 's/.*bytes per FAT (= \([0-9]*\) sectors).*/\1/p' <<<"$fsck")" ;;
      1049) expect "$where" "$value" "$(field "$info" "reserved (boot) sectors:")" ;;
      1050)
        root=$(sed -n 's/^Root directory starts at byte [0-9]* (sector \([0-9]*\)).*/\1/p' <<<"$fsck")
        data=$(sed -n 's/^Data area starts at byte [0-9]* (sector \([0-9]*\)).*/\1/p' <<<"$fsck")
        expect "$where" "$value" "${root:-$data}" ;;
    esac
  fi
done <"$values"

echo "judge-props: $checks values held against the tools, $fails differ"
[ "$checks" -gt 0 ] && [ "$fails" -eq 0 ]
