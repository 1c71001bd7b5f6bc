#!/usr/bin/env bash
# Judges one ext2/ext3/ext4 volume that our formatter made, with e2fsprogs' own
# tools: e2fsck -fn finds nothing; dumpe2fs -h shows the kind, block size, label
# and UUID that were asked for; the root directory, lost+found and journal are
# as they should be; a file written with debugfs -w reads back unchanged, and
# e2fsck stays quiet after that write too.
#
# Usage: ext-judge.sh IMAGE BYTE_OFFSET KIND BLOCK_SIZE LABEL UUID
#   KIND: ext2 | ext3 | ext4; LABEL may be empty.
# Prints one line per finding; exit status 0 when there is none.
set -uo pipefail

[ $# -eq 6 ] || { echo "usage: $0 IMAGE BYTE_OFFSET KIND BLOCK_SIZE LABEL UUID" >&2; exit 2; }
img=$1 off=$2 kind=$3 bs=$4 label=$5 uuid=$6
dev="$img?offset=$off"
status=0
fail() { echo "ext-judge: $(basename "$img")@$off ($kind): $*"; status=1; }

fsck_quiet() {
  local out rc extra
  out=$(e2fsck -fn "$dev" 2>&1); rc=$?
  extra=$(printf '%s\n' "$out" | grep -v -E '^(Pass [1-5][A-Za-z]?:|e2fsck [0-9]|.*: [0-9]+/[0-9]+ files \()' || true)
  if [ $rc -ne 0 ] || [ -n "$extra" ]; then
    fail "e2fsck -fn $1 (exit $rc): $(printf '%s' "$out" | tr '\n' '|')"
  fi
}

fsck_quiet "after formatting"

hdr=$(dumpe2fs -h "$dev" 2>/dev/null)
field() { printf '%s\n' "$hdr" | sed -n "s/^$1:[[:space:]]*//p" | sed 's/[[:space:]]*$//'; }
sorted() { tr ' ' '\n' | sed '/^$/d' | sort | tr '\n' ' '; }

[ "$(field 'Filesystem volume name')" = "${label:-<none>}" ] ||
  fail "label '$(field 'Filesystem volume name')', asked '$label'"
[ "$(field 'Filesystem UUID')" = "$uuid" ] || fail "UUID $(field 'Filesystem UUID'), expected $uuid"
[ "$(field 'Block size')" = "$bs" ] || fail "block size $(field 'Block size'), asked $bs"

case $kind in
  ext2) want="filetype sparse_super"; isize=128 ;;
  ext3) want="has_journal filetype sparse_super"; isize=128 ;;
  ext4) want="has_journal ext_attr resize_inode dir_index filetype extent flex_bg sparse_super large_file huge_file uninit_bg dir_nlink extra_isize"
        isize=256 ;;
  *) echo "ext-judge: unknown kind $kind" >&2; exit 2 ;;
esac
have=$(field 'Filesystem features' | sorted)
# A volume of more than 2^32 blocks also carries 64bit (and no resize inode).
if [ "$have" != "$(echo "$want" | sorted)" ] && [ "$have" != "$(echo "$want 64bit" | sed 's/resize_inode//' | sorted)" ]; then
  fail "features '$have', expected '$want'"
fi
[ "$(field 'Inode size')" = "$isize" ] || fail "inode size $(field 'Inode size'), expected $isize"

maxmnt=$(field 'Maximum mount count')
hash=$(field 'Default directory hash')
if [ "$kind" = ext4 ]; then
  [ "$maxmnt" = "-1" ] || fail "maximum mount count $maxmnt, expected -1"
  [ "$hash" = "half_md4" ] || fail "directory hash '$hash', expected half_md4"
  [ -n "$(field 'Directory Hash Seed')" ] || fail "no directory hash seed"
  [ "$(field 'Flex block group size')" = "16" ] || fail "flex group size '$(field 'Flex block group size')'"
else
  { [ "$maxmnt" -ge 20 ] && [ "$maxmnt" -le 39 ]; } 2>/dev/null || fail "maximum mount count $maxmnt, expected 20..39"
  [ -z "$hash" ] || fail "directory hash '$hash' on $kind"
  [ -z "$(field 'Directory Hash Seed')" ] || fail "a directory hash seed on $kind"
fi

stat_field() { debugfs -R "stat $1" "$dev" 2>/dev/null | sed -n "s/.*$2:[[:space:]]*\([0-9-]*\).*/\1/p" | head -n 1; }
root_mode=$(stat_field / Mode)
lf_mode=$(stat_field /lost+found Mode)
lf_size=$(debugfs -R "stat /lost+found" "$dev" 2>/dev/null | sed -n 's/.*Size: \([0-9]*\).*/\1/p' | head -n 1)
if [ "$kind" = ext4 ]; then
  [ "$root_mode" = "0755" ] || fail "root mode $root_mode, expected 0755"
  want_lf=16384; [ "$bs" = 1024 ] && want_lf=12288
else
  [ "$root_mode" = "0777" ] || fail "root mode $root_mode, expected 0777"
  want_lf=16384
fi
[ "$lf_mode" = "0700" ] || fail "lost+found mode $lf_mode, expected 0700"
[ "$lf_size" = "$want_lf" ] || fail "lost+found size $lf_size, expected $want_lf"

if [ "$kind" != ext2 ]; then
  # An empty journal as big as its inode, whose blocks the superblock backs up.
  jsize=$(debugfs -R "stat <8>" "$dev" 2>/dev/null | sed -n 's/.*Size: \([0-9]*\).*/\1/p' | head -n 1)
  [ "$(field 'Journal inode')" = "8" ] || fail "journal inode '$(field 'Journal inode')'"
  [ -n "$jsize" ] && [ "$(field 'Total journal blocks')" = "$((jsize / bs))" ] ||
    fail "journal of $(field 'Total journal blocks') blocks in an inode of ${jsize:-no} bytes"
  [ "$(field 'Journal backup')" = "inode blocks" ] || fail "journal backup '$(field 'Journal backup')'"
  [ "$(field 'Journal start')" = "0" ] || fail "journal start '$(field 'Journal start')'"
else
  [ -z "$(field 'Journal inode')" ] || fail "a journal inode on ext2"
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
awk 'BEGIN { for (i = 0; i < 300000; i++) printf "%c", 32 + (i * 7 + int(i / 251)) % 90 }' >"$tmp/in"
if debugfs -w -R "write $tmp/in judged.bin" "$dev" >/dev/null 2>"$tmp/err" &&
   debugfs -R "dump judged.bin $tmp/out" "$dev" >/dev/null 2>&1 && cmp -s "$tmp/in" "$tmp/out"; then
  fsck_quiet "after a debugfs write"
else
  fail "a file written with debugfs does not read back: $(tr '\n' '|' <"$tmp/err")"
fi
exit $status
