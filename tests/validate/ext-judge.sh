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
# (Few processes per volume: the tests judge many volumes.)
set -uo pipefail

[ $# -eq 6 ] || { echo "usage: $0 IMAGE BYTE_OFFSET KIND BLOCK_SIZE LABEL UUID" >&2; exit 2; }
img=$1 off=$2 kind=$3 bs=$4 label=$5 uuid=$6
dev="$img?offset=$off"
status=0
fail() { echo "ext-judge: ${img##*/}@$off ($kind): $*"; status=1; }

# e2fsck -fn exits 0 and says nothing beyond its pass lines and summary.
fsck_quiet() {
  local out rc line extra=0
  out=$(e2fsck -fn "$dev" 2>&1); rc=$?
  while IFS= read -r line; do
    case $line in
      "Pass "[1-5]*:* | "e2fsck "[0-9]* | *" files ("*) ;;
      *) extra=1 ;;
    esac
  done <<<"$out"
  [ $rc -eq 0 ] && [ $extra -eq 0 ] || fail "e2fsck -fn $1 (exit $rc): ${out//$'\n'/|}"
}

fsck_quiet "after formatting"

# dumpe2fs -h as "name: value" pairs.
declare -A F
while IFS= read -r line; do
  [[ $line == *:* ]] || continue
  val=${line#*:}
  val=${val#"${val%%[![:space:]]*}"}
  F[${line%%:*}]=${val%"${val##*[![:space:]]}"}
done < <(dumpe2fs -h "$dev" 2>/dev/null)
field() { printf '%s' "${F[$1]-}"; }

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
same_words() {
  local a b w
  read -ra a <<<"$1"; read -ra b <<<"$2"
  [ ${#a[@]} -eq ${#b[@]} ] || return 1
  for w in "${a[@]}"; do [[ " $2 " == *" $w "* ]] || return 1; done
}
have=$(field 'Filesystem features')
# A volume of more than 2^32 blocks also carries 64bit (and no resize inode).
if ! same_words "$have" "$want" && ! same_words "$have" "${want/resize_inode/} 64bit"; then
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

# Mode and size of the root directory, lost+found and the journal inode, from one debugfs run.
declare -A MODE SIZE
what=
while IFS= read -r line; do
  case $line in
    "debugfs: stat "*) what=${line#debugfs: stat } ;;
    Inode:*Mode:*) m=${line#*Mode:}; m=${m#"${m%%[![:space:]]*}"}; MODE[$what]=${m%%[[:space:]]*} ;;
    User:*Size:*) SIZE[$what]=${line##*Size: } ;;
  esac
done < <(printf 'stat /\nstat /lost+found\nstat <8>\n' | debugfs -f - "$dev" 2>/dev/null)

if [ "$kind" = ext4 ]; then
  [ "${MODE[/]-}" = "0755" ] || fail "root mode ${MODE[/]-none}, expected 0755"
  want_lf=16384; [ "$bs" = 1024 ] && want_lf=12288
else
  [ "${MODE[/]-}" = "0777" ] || fail "root mode ${MODE[/]-none}, expected 0777"
  want_lf=16384
fi
[ "${MODE[/lost+found]-}" = "0700" ] || fail "lost+found mode ${MODE[/lost+found]-none}, expected 0700"
[ "${SIZE[/lost+found]-}" = "$want_lf" ] || fail "lost+found size ${SIZE[/lost+found]-none}, expected $want_lf"

if [ "$kind" != ext2 ]; then
  # An empty journal as big as its inode, whose blocks the superblock backs up.
  jsize=${SIZE[<8>]-0}
  [ "$(field 'Journal inode')" = "8" ] || fail "journal inode '$(field 'Journal inode')'"
  [ "${MODE[<8>]-}" = "0600" ] || fail "journal inode mode ${MODE[<8>]-none}"
  [ "$(field 'Total journal blocks')" = "$((jsize / bs))" ] ||
    fail "journal of $(field 'Total journal blocks') blocks in an inode of $jsize bytes"
  [ "$(field 'Journal backup')" = "inode blocks" ] || fail "journal backup '$(field 'Journal backup')'"
  [ "$(field 'Journal start')" = "0" ] || fail "journal start '$(field 'Journal start')'"
else
  [ -z "$(field 'Journal inode')" ] || fail "a journal inode on ext2"
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
pattern=$(printf '%05d judged by debugfs\n' {1..12000})
printf '%s' "$pattern" >"$tmp/in"
if debugfs -w -R "write $tmp/in judged.bin" "$dev" >/dev/null 2>"$tmp/err" &&
   debugfs -R "dump judged.bin $tmp/out" "$dev" >/dev/null 2>&1 && cmp -s "$tmp/in" "$tmp/out"; then
  fsck_quiet "after a debugfs write"
else
  fail "a file written with debugfs does not read back: $(tr '\n' '|' <"$tmp/err")"
fi
exit $status
