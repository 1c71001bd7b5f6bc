#!/usr/bin/env bash
# Judges the partition copies that test_gui_wizcmds queued by keyboard and
# ran, each of road-mbr.img's FAT16 volume (files on it) into the free space
# of the same disk: one of the used data, one sector by sector. The tables by sfdisk (every
# entry kept where it was, the copy a new entry, primary or logical inside a
# new extended partition, in the free space), each copy by fsck.fat, its
# files listed and read back by mdir and mtype equal to the source's, the
# sector-by-sector copy's sectors behind its boot sector those of the
# source, and the source volume's bytes those of the fixture.
# Then the disk copies of road-copy.img (FAT16, NTFS, ext4) that it queued
# page by page and ran, keeping the sizes, fitted to a larger GPT disk, sector
# by sector and with the NTFS partition made smaller on the edit page: the
# destination's
# table by sfdisk (and sgdisk -v on GPT), three partitions in the source's
# order at the places the mode gives them, each volume by its own checker
# (fsck.fat -n; ntfsresize -i -f and ntfsfix -n; e2fsck -fn), its files
# read back (mtype, ntfscat, debugfs) equal to those put on the source, and
# the source image byte for byte the fixture.
# Usage: judge-copies.sh IMAGES_DIR FIXTURES_DIR
set -euo pipefail
images=$1 fixtures=$2
export MTOOLS_SKIP_CHECK=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }
need() { command -v "$1" >/dev/null || { [ "${CI:-}" = true ] && fail "$1 missing"; echo "skip: $1 missing"; return 1; }; }
for t in sfdisk sgdisk fsck.fat mdir mtype ntfsresize ntfsfix ntfscat e2fsck debugfs; do need "$t" || exit $status; done
part() { dd if="$1" of="$4" bs=1M iflag=skip_bytes,count_bytes skip=$(($2 * 512)) count=$(($3 * 512)) status=none; }
entries() { sfdisk -d "$1" 2>/dev/null | sed -n 's/.*start= *\([0-9]*\), size= *\([0-9]*\), type=\([0-9a-fA-F]*\).*/\1 \2 \3/p'; }
names() { mdir -i "$1" -b -/ :: | sed 's|^::/||' | sort; }
part "$fixtures/road-mbr.img" 2048 65536 "$work/source"

# judge NAME SOURCE_IMAGE TARGET_IMAGE TARGET_FIXTURE FREE_FROM MODE(used|sectors)
judge() {
  local name=$1 src=$2 img=$3 fixture=$4 from=$5 mode=$6
  for f in "$src" "$img"; do [ -f "$f" ] || { fail "$name: $f was not written"; return; }; done
  part "$src" 2048 65536 "$work/now"
  cmp -s "$work/source" "$work/now" || fail "$name: the source volume changed"
  local -a before after
  mapfile -t before < <(entries "$fixture")
  mapfile -t after < <(entries "$img")
  for i in "${!before[@]}"; do
    [ "${before[$i]}" = "${after[$i]:-}" ] || fail "$name: entry $i changed: '${before[$i]}' is now '${after[$i]:-}'"
  done
  # The copy is the last entry: a primary one, or a logical one inside a
  # new extended partition.
  local extra=$((${#after[@]} - ${#before[@]})) s n t es en et
  read -r s n t <<<"${after[${#after[@]} - 1]:-0 0 0}"
  if [ $extra = 2 ]; then
    read -r es en et <<<"${after[${#before[@]}]}"
    case $et in 5 | f) ;; *) fail "$name: the entry before the copy is of type $et, not an extended one" ;; esac
    [ "$s" -gt "$es" ] && [ $((s + n)) -le $((es + en)) ] || fail "$name: the copy at $s is not inside its extended partition"
  elif [ $extra != 1 ]; then
    fail "$name: one copy expected, found $extra new entries"
  fi
  [ "$s" -ge "$from" ] && [ $((s + n)) -le $(($(stat -c %s "$img") / 512)) ] || fail "$name: the copy at $s, $n sectors, lies outside the free space"
  [ "$t" = 6 ] || fail "$name: the copy's type is $t, not the source's 6"
  [ "$n" -gt 0 ] || return
  part "$img" "$s" "$n" "$work/copy"
  fsck.fat -n "$work/copy" >"$work/fsck" 2>&1 || { fail "$name: fsck.fat -n on the copy"; cat "$work/fsck"; }
  [ -n "$(names "$work/source")" ] || fail "the source lists no files"
  [ "$(names "$work/source")" = "$(names "$work/copy")" ] || fail "$name: the copy's files are not the source's"
  for f in $(names "$work/source"); do
    cmp -s <(mtype -i "$work/source" "::/$f") <(mtype -i "$work/copy" "::/$f") || fail "$name: $f differs in the copy"
  done
  if [ "$mode" = sectors ]; then
    [ "$n" -ge 65536 ] || fail "$name: the sector-by-sector copy has $n sectors, fewer than the source"
    cmp -s <(tail -c +513 "$work/source") <(head -c $((65536 * 512)) "$work/copy" | tail -c +513) ||
      fail "$name: the sectors behind the boot sector differ from the source's"
  fi
}

judge "used data, same disk" "$images/copy-used.img" "$images/copy-used.img" "$fixtures/road-mbr.img" 296960 used
judge "sector by sector, same disk" "$images/copy-sectors.img" "$images/copy-sectors.img" "$fixtures/road-mbr.img" 296960 sectors

# judge_disk NAME MODE(keep|fit|edit|sectors) STYLE(dos|gpt)
judge_disk() {
  local name=$1 mode=$2 style=$3 src=$images/$1-src.img img=$images/$1-dest.img
  for f in "$src" "$img"; do [ -f "$f" ] || { fail "$name: $f was not written"; return; }; done
  cmp -s "$fixtures/road-copy.img" "$src" || fail "$name: the source disk changed"
  [ "$(sfdisk -d "$img" 2>/dev/null | sed -n 's/^label: *//p')" = "$style" ] || fail "$name: the copy's table is not $style"
  if [ "$style" = gpt ]; then
    sgdisk -v "$img" >"$work/sgdisk" 2>&1 && grep -q "No problems found" "$work/sgdisk" ||
      { fail "$name: sgdisk -v"; cat "$work/sgdisk"; }
  fi
  local -a after
  mapfile -t after < <(entries "$img")
  [ ${#after[@]} = 3 ] || { fail "$name: ${#after[@]} partitions, not the source's 3"; return; }
  local -a kinds=(fat ntfs ext) starts=(2048 43008 108544) sizes=(40960 65536 40960)
  local i s n t prev=0
  for i in 0 1 2; do
    read -r s n t <<<"${after[$i]}"
    [ "$s" -ge "$prev" ] || fail "$name: partition $i at $s lies before the one ahead of it"
    prev=$((s + n))
    [ $prev -le $(($(stat -c %s "$img") / 512)) ] || fail "$name: partition $i runs past the disk's end"
    if [ "$mode" = keep ] || [ "$mode" = sectors ]; then
      [ "$s $n" = "${starts[$i]} ${sizes[$i]}" ] || fail "$name: partition $i is at $s, $n sectors, not where the source has it"
    fi
    # The file systems that are not resized keep their size in every mode.
    if [ "${kinds[$i]}" != ntfs ]; then
      [ "$n" -ge "${sizes[$i]}" ] || fail "$name: the ${kinds[$i]} copy has $n sectors, fewer than the source's"
    fi
    part "$img" "$s" "$n" "$work/$name-$i"
  done
  if [ "$mode" = sectors ]; then
    # Every sector the source's: the FAT copy's behind its boot sector (whose
    # geometry is the destination disk's), the ext4 copy's all of them. The
    # NTFS copy's volume record is written again as the copy ends (its
    # update sequence number changes); its checkers and files judge it.
    part "$fixtures/road-copy.img" 2048 40960 "$work/$name-src"
    cmp -s <(tail -c +513 "$work/$name-src") <(tail -c +513 "$work/$name-0") ||
      fail "$name: the FAT16 copy's sectors behind its boot sector are not the source's"
    part "$fixtures/road-copy.img" 108544 40960 "$work/$name-src"
    cmp -s "$work/$name-src" "$work/$name-2" || fail "$name: the ext4 copy's sectors are not the source's"
  fi
  read -r s n t <<<"${after[1]}"
  case $mode in
  fit) [ "$n" -gt 65536 ] || fail "$name: the NTFS copy did not grow with the disk ($n sectors)" ;;
  edit) [ "$n" -lt 65536 ] || fail "$name: the NTFS copy was not made smaller ($n sectors)" ;;
  esac
  local v=$work/$name-0
  fsck.fat -n "$v" >"$work/fsck" 2>&1 || { fail "$name: fsck.fat -n on the FAT16 copy"; cat "$work/fsck"; }
  for f in notes.txt data.bin; do
    cmp -s "$fixtures/road-files/$f" <(mtype -i "$v" "::/$f") || fail "$name: $f differs on the FAT16 copy"
  done
  v=$work/$name-1
  ntfsresize -i -f "$v" >"$work/ntfs" 2>&1 || { fail "$name: ntfsresize -i -f on the NTFS copy"; cat "$work/ntfs"; }
  ntfsfix -n "$v" >"$work/ntfs" 2>&1 || { fail "$name: ntfsfix -n on the NTFS copy"; cat "$work/ntfs"; }
  cmp -s "$fixtures/road-files/ntfs.bin" <(ntfscat "$v" ntfs.bin 2>/dev/null) || fail "$name: ntfs.bin differs on the NTFS copy"
  v=$work/$name-2
  e2fsck -fn "$v" >"$work/e2fsck" 2>&1 || { fail "$name: e2fsck -fn on the ext4 copy"; cat "$work/e2fsck"; }
  for f in notes.txt data.bin; do
    cmp -s "$fixtures/road-files/$f" <(debugfs -R "cat /$f" "$v" 2>/dev/null) || fail "$name: $f differs on the ext4 copy"
  done
  rm -f "$work/$name"-*
}

judge_disk diskcopy-keep keep dos
judge_disk diskcopy-fit fit gpt
judge_disk diskcopy-sectors sectors dos
judge_disk diskcopy-edit edit dos
[ $status = 0 ] && echo "partition and disk copies: judged"
exit $status
