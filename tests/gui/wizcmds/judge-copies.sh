#!/usr/bin/env bash
# Judges the partition copies that test_gui_wizcmds queued by keyboard and
# ran, each of road-mbr.img's FAT16 volume (files on it) into the free space
# of the same disk: one of the used data, one sector by sector. The tables by sfdisk (every
# entry kept where it was, the copy a new entry, primary or logical inside a
# new extended partition, in the free space), each copy by fsck.fat, its
# files listed and read back by mdir and mtype equal to the source's, the
# sector-by-sector copy's sectors behind its boot sector those of the
# source, and the source volume's bytes those of the fixture.
# Usage: judge-copies.sh IMAGES_DIR FIXTURES_DIR
set -euo pipefail
images=$1 fixtures=$2
export MTOOLS_SKIP_CHECK=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }
need() { command -v "$1" >/dev/null || { [ "${CI:-}" = true ] && fail "$1 missing"; echo "skip: $1 missing"; return 1; }; }
for t in sfdisk fsck.fat mdir mtype; do need "$t" || exit $status; done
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
[ $status = 0 ] && echo "partition copies: judged"
exit $status
