#!/usr/bin/env bash
# Judges the partition copy that test_gui_wizcmds queued by keyboard and ran
# on a copy of road-mbr.img: the table by sfdisk (the three partitions kept
# where they were, the copy a fourth entry in the free space behind them),
# the copy by fsck.fat, its files listed and read back by mdir and mtype
# equal to the source's, and the source volume's bytes those of the fixture.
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
img=$images/copy-used.img fixture=$fixtures/road-mbr.img
[ -f "$img" ] || { echo "FAIL: $img was not written"; exit 1; }
part() { dd if="$1" of="$4" bs=1M iflag=skip_bytes,count_bytes skip=$(($2 * 512)) count=$(($3 * 512)) status=none; }
entries() { sfdisk -d "$1" | sed -n 's/.*start= *\([0-9]*\), size= *\([0-9]*\), type=\([0-9a-fA-F]*\).*/\1 \2 \3/p'; }
mapfile -t before < <(entries "$fixture")
mapfile -t after < <(entries "$img")
for i in "${!before[@]}"; do
  [ "${before[$i]}" = "${after[$i]:-}" ] || fail "entry $i changed: '${before[$i]}' is now '${after[$i]:-}'"
done
# The copy is the last entry: a primary one, or a logical one inside a new
# extended partition.
extra=$((${#after[@]} - ${#before[@]}))
read -r s n t <<<"${after[${#after[@]} - 1]:-0 0 0}"
if [ $extra = 2 ]; then
  read -r es en et <<<"${after[${#before[@]}]}"
  case $et in 5 | f) ;; *) fail "the entry before the copy is of type $et, not an extended one" ;; esac
  [ "$s" -gt "$es" ] && [ $((s + n)) -le $((es + en)) ] || fail "the copy at $s is not inside its extended partition"
elif [ $extra != 1 ]; then
  fail "one copy expected, found $extra new entries"
fi
[ "$s" -ge 296960 ] && [ $((s + n)) -le $(($(stat -c %s "$img") / 512)) ] || fail "the copy at $s, $n sectors, lies outside the free space"
[ "$t" = 6 ] || fail "the copy's type is $t, not the source's 6"
# The source volume is the fixture's, byte for byte.
part "$fixture" 2048 65536 "$work/src"
part "$img" 2048 65536 "$work/now"
cmp -s "$work/src" "$work/now" || fail "the source volume changed"
part "$img" "$s" "$n" "$work/copy"
fsck.fat -n "$work/copy" >"$work/fsck" 2>&1 || { fail "fsck.fat -n on the copy"; cat "$work/fsck"; }
names() { mdir -i "$1" -b -/ :: | sed 's|^::/||' | sort; }
[ "$(names "$work/src")" = "$(names "$work/copy")" ] || fail "the copy's files are not the source's"
for f in $(names "$work/src"); do
  cmp -s <(mtype -i "$work/src" "::/$f") <(mtype -i "$work/copy" "::/$f") || fail "$f differs in the copy"
done
[ -n "$(names "$work/src")" ] || fail "the source lists no files"
[ $status = 0 ] && echo "partition copy: judged"
exit $status
