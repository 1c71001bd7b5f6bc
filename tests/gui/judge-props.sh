#!/usr/bin/env bash
# Holds the values the properties pages showed (props-values-DPI.txt, one
# file per DPI pass, written by test_gui_props: image|sector size|start|value
# control|text) against what the reference tools read from the same images:
# sfdisk --json for the table and the disk, blkid for the kind of every
# partition (ext4 among them), ntfsinfo -m for NTFS, fsck.fat -n -v and minfo
# for FAT, dump.exfat for exFAT; the usage pie's used and free sectors against
# the same tools' counts of used or free clusters. The attribute table's rows
# (props-smart-rows-DPI.txt: pages file|the six columns) are held against
# skdump --load of the same SMART pages.
# Usage: judge-props.sh IMAGES_DIR
set -uo pipefail
dir=$1
shopt -s nullglob
value_files=("$dir"/props-values-*.txt)
row_files=("$dir"/props-smart-rows-*.txt)
[ ${#value_files[@]} -gt 0 ] || { echo "judge-props: no props-values-*.txt in $dir"; exit 1; }
[ ${#row_files[@]} -gt 0 ] || { echo "judge-props: no props-smart-rows-*.txt in $dir"; exit 1; }
for f in "${value_files[@]}" "${row_files[@]}"; do
  [ -s "$f" ] || { echo "judge-props: $f is empty"; exit 1; }
done
for tool in sfdisk blkid ntfsinfo fsck.fat minfo dump.exfat skdump jq; do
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

# The table entries of an image as sfdisk reads them (the entries' own
# numbers whatever the sector size), read once per image: size and type by
# "image|start".
declare -A entry_sizes entry_types tables
read_table() { # image
  [ -z "${tables[$1]:-}" ] || return 0
  tables[$1]=1
  local start size type
  while read -r start size type; do
    entry_sizes["$1|$start"]=$size
    entry_types["$1|$start"]=$type
  done < <(sfdisk --json "$1" | jq -r '.partitiontable.partitions[] | "\(.start) \(.size) \(.type)"')
}
entry_size() { # image start
  read_table "$1"
  echo "${entry_sizes["$1|$2"]:-}"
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
    dd if="$1" of="$out" bs="$2" skip="$3" count="$size" conv=sparse status=none
  fi
  echo "$out"
}

# The pie's whole as the same values file gave it (usage.total of the partition).
total_of() { # image start
  sed -n "s/^$1|[0-9]*|$2|usage.total|\([0-9]*\).*/\1/p" "$current" | head -n 1
}

field() { # text pattern -> the first number after it
  sed -n "s/.*$2[^0-9]*\([0-9][0-9.]*\).*/\1/p" <<<"$1" | head -n 1
}

judge_values() { # values file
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
  read_table "$img"
  size=$(entry_size "$img" "$start")
  case $id in
    1034) expect "$where" "$value" "$size" ;;
    6030) expect "$where" "${value%% *}" "$start" ;;
    1041) expect "$where" "${value%% *}" $((start + size - 1)) ;;
  esac
  vol=$(slice "$img" "$ss" "$start")
  if [ "$id" = 6029 ]; then
    # "NAME (0xTT)": the name of the kind blkid finds (FAT by its version),
    # the type byte of the table's entry.
    probe=$(reading "$vol" blkid -p -o export)
    type=$(sed -n 's/^TYPE=//p' <<<"$probe")
    [ "$type" != vfat ] || type=$(sed -n 's/^VERSION=//p' <<<"$probe")
    byte=${entry_types["$img|$start"]}
    expect "$where" "${value,,}" "${type,,} (0x$(printf '%02x' "0x$byte"))"
  fi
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
      # The pie's free slice is the volume's free clusters; its whole, the
      # volume's sectors (all its clusters and the tail that holds none).
      usage.used) expect "$where (free sectors)" $(( $(total_of "$image" "$start") - value )) \
        $(( $(field "$info" "Free Clusters:") * (cluster / bps) )) ;;
      usage.total) expect "$where" $((value / (cluster / bps))) "$(field "$info" "Volume Size in Clusters:")" ;;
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
      # Used: everything before the cluster heap and the clusters in use.
      usage.used) expect "$where" "$value" \
        $((heap + ($(field "$dump" "Total Clusters:") - $(field "$dump" "Free Clusters:")) * (1 << bits))) ;;
      usage.total) expect "$where" "$value" "$(field "$dump" "Volume Length(sectors):")" ;;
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
      # Used: everything before the data area and the clusters in use.
      usage.used)
        data=$(sed -n 's/^Data area starts at byte [0-9]* (sector \([0-9]*\)).*/\1/p' <<<"$fsck")
        clusters=$(sed -n 's/.* files, \([0-9]*\)\/[0-9]* clusters.*/\1/p' <<<"$fsck")
        bpc=$(sed -n 's/^ *\([0-9]*\) bytes per cluster.*/\1/p' <<<"$fsck")
        bps=$(sed -n 's/^ *\([0-9]*\) bytes per logical sector.*/\1/p' <<<"$fsck")
        expect "$where" "$value" $((data + clusters * bpc / bps)) ;;
      usage.total) expect "$where" "$value" "$(sed -n 's/^ *\([0-9]*\) sectors total.*/\1/p' <<<"$fsck")" ;;
    esac
  fi
done <"$1"
}

for current in "${value_files[@]}"; do
  judge_values "$current"
done

# skdump's attribute lines: "ID# name value worst threshold pretty... 0xRAW type updates good past".
# The raw bytes it prints least significant first; the page, most significant first.
judge_rows() { # rows file
  local pages=""
  while IFS='|' read -r blob name current worst threshold raw status; do
    status=${status%$'\r'}
    if [ "$blob" != "$pages" ]; then
      pages=$blob
      [ -f "$dir/$blob" ] || { echo "FAIL: $dir/$blob is missing"; fails=$((fails + 1)); continue; }
      skdump --load="$dir/$blob" 2>/dev/null | sed 's/\x1b\[[0-9;]*m//g' |
        sed -n 's/^ *\([0-9][0-9]*\) \([a-z0-9-]*\) *\([0-9]*\|n\/a\) *\([0-9]*\|n\/a\) *\([0-9]*\|n\/a\) *\(.*[^ ]\) *0x\([0-9a-f]\{12\}\) .* \(yes\|no\|n\/a\) *\(yes\|no\|n\/a\) *$/\1|\2|\3|\4|\5|\6|\7|\8/p' \
        >"$work/$blob.rows"
      expect "$blob: attribute rows" "$(grep -c "^$blob|" "$1")" "$(wc -l <"$work/$blob.rows")"
    fi
    local hex=${name:1:2} id
    id=$((16#$hex))
    local line; line=$(grep "^$id|" "$work/$blob.rows")
    local where="$blob/$hex"
    [ -n "$line" ] || { echo "FAIL $where: skdump reads no attribute $id"; fails=$((fails + 1)); continue; }
    IFS='|' read -r _ skname skvalue skworst skthreshold pretty skraw good <<<"$line"
    # The temperature row shows degrees in its value column.
    if [[ $skname == temperature-celsius* ]]; then
      expect "$where value" "$current" "${pretty%%.*}"
    else
      expect "$where value" "$current" "$skvalue"
    fi
    expect "$where worst" "$worst" "$skworst"
    expect "$where threshold" "$threshold" "$skthreshold"
    local least=""
    for ((i = 10; i >= 0; i -= 2)); do least+=${raw:i:2}; done
    expect "$where raw, least significant byte first" "${least,,}" "$skraw"
    # Below its threshold by skdump: bad. A count of bad sectors above zero: at least caution.
    local want=Good
    case $skname in
      reallocated-sector-count | current-pending-sector | offline-uncorrectable)
        [ "${pretty%% *}" = 0 ] || want=Caution ;;
    esac
    [ "$good" != no ] || want=Bad
    expect "$where status" "$status" "$want"
  done <"$1"
}
for f in "${row_files[@]}"; do
  judge_rows "$f"
done

echo "judge-props: $checks values held against the tools, $fails differ"
[ "$checks" -gt 0 ] && [ "$fails" -eq 0 ]
