#!/usr/bin/env bash
# Console mode end to end: the program runs one command line at a time on
# image disks made by sfdisk, sgdisk and mkfs; outside tools judge what it
# wrote, and every refusal must leave the images byte for byte as they were
# and end with exit status 1.
# Usage: console-e2e.sh PROGRAM WORKDIR [RUNNER...]   (RUNNER: the Wine runner and its prefix)
set -euo pipefail
prog=$1; work=$2; shift 2
runner=("$@")

rm -rf "$work"; mkdir -p "$work"
work=$(cd "$work" && pwd)
bin="$work/bin"
mkdir -p "$bin"
holder="$(dirname "$prog")/instance-holder.exe"
cp "$prog" "$bin/"
cp -r "$(dirname "$prog")/cfg.ini" "$(dirname "$prog")/lang" "$bin/"
prog="$bin/$(basename "$prog")"

# Disk 0: MBR, 256 MiB: NTFS (active) and FAT32, free space after.
# Disk 1: GPT, 128 MiB: one FAT16 partition. Disk 2: 64 MiB, empty, removable.
make_images() {
  rm -f "$work"/*.img "$work/ntfs.part"
  truncate -s 256M "$work/mbr.img"
  printf 'label: dos\nlabel-id: 0x2468ace0\nstart=2048, size=131072, type=7, bootable\nstart=133120, size=131072, type=c\n' \
    | sfdisk -q "$work/mbr.img"
  truncate -s 64M "$work/ntfs.part"
  mkntfs -q -F -Q -L Win -s 512 -p 2048 -H 255 -S 63 "$work/ntfs.part" >/dev/null 2>&1
  dd if="$work/ntfs.part" of="$work/mbr.img" bs=1M oflag=seek_bytes seek=$((2048 * 512)) conv=notrunc,sparse status=none
  rm -f "$work/ntfs.part"
  mkfs.fat -F 32 -s 1 -n DATA --mbr=n --offset 133120 "$work/mbr.img" 65536 >/dev/null 2>&1
  truncate -s 128M "$work/gpt.img"
  sgdisk -o -n1:2048:+32M -t1:0700 -c1:Data "$work/gpt.img" >/dev/null 2>&1
  mkfs.fat -F 16 -n SMALL --mbr=n --offset 2048 "$work/gpt.img" 32768 >/dev/null 2>&1
  truncate -s 64M "$work/empty.img"
}

disks="$work/mbr.img;$work/gpt.img;$work/empty.img?removable=1&product=Stick"
if [ ${#runner[@]} -gt 0 ]; then
  # Under Wine the program sees Unix paths through drive Z:.
  disks=$(echo "$disks" | sed -e 's#/#\\#g' -e 's#\(^\|;\)\\#\1Z:\\#g')
fi

status=0
fail() { echo "console-e2e: $*" >&2; echo "--- output"; cat "$work/out.n" >&2; status=1; }

# shellcheck source=runprog.sh
here=$(cd "$(dirname "$0")" && pwd)
source "$here/runprog.sh"
# The digests of the images' bytes, read only where they hold data.
sums() { python3 "$here/imgsum.py" "$work/mbr.img" "$work/gpt.img" "$work/empty.img"; }

# A refusal: status 1, the text, and not one byte changed on any disk.
refused() {
  local text=$1; shift
  local before; before=$(sums)
  run "$@"
  [ "$rc" -eq 1 ] || fail "$*: exit status $rc, not 1"
  grep -qF -- "$text" "$work/out.n" || fail "$*: lacks \"$text\""
  [ "$(sums)" = "$before" ] || fail "$*: an image changed"
}

# A partition of an image copied out for a file-system checker.
part_out() { dd if="$1" of="$work/part.bin" bs=1M iflag=skip_bytes,count_bytes skip=$(($2 * 512)) count=$(($3 * 512)) status=none; }
# An NTFS volume we wrote, cut out by part_out: ntfsresize -i -f accounts
# every cluster against $Bitmap (ntfsresize --check passes volumes where they
# disagree), then ntfsfix -n.
ntfs_judge() {  # WHAT
  { ntfsresize -i -f "$work/part.bin" && ntfsfix -n "$work/part.bin"; } > "$work/fsck.txt" 2>&1 ||
    fail "$1: ntfsresize -i -f / ntfsfix -n: $(cat "$work/fsck.txt")"
}

make_images

# --- the disk and partition lists
run /list
[ "$rc" -eq 0 ] || fail "/list: exit status $rc"
printf '\nZeltrix runs in console mode.\n\n------\t------------\t------------\nNo.\tSize\t\tName\n------\t------------\t------------\n  0\t| 256.00MB    \t| Image Disk\n  1\t| 128.00MB    \t| Image Disk (GPT)\n  2\t| 64.00MB     \t| Stick (removable)\n' \
  > "$work/want.txt"
cmp -s "$work/want.txt" "$work/out.n" || { diff "$work/want.txt" "$work/out.n" >&2 || true; fail "/list layout"; }

run /list /usb
grep -q '^  2	| 64.00MB' "$work/out.n" || fail "/list /usb lacks the removable disk"
grep -q '^  [01]	' "$work/out.n" && fail "/list /usb shows a fixed disk"

run /list:0
[ "$rc" -eq 0 ] || fail "/list:0: exit status $rc"
# The used column depends on what mkfs wrote; it must be a size in the column's width.
sed -E 's/\| [0-9]+\.[0-9]{2}(KB|MB) +\t\| (NTFS|FAT)/| USED\t| \2/' "$work/out.n" > "$work/got.txt"
printf '\nZeltrix runs in console mode.\n\n------\t------\t------------\t------------\t---------\nNo.\tLetter\tSize\t\tUsed\tOther\n------\t------\t------------\t------------\t---------\n 0\t| *:\t| 64.00MB     \t| USED\t| NTFS Act Win\n 1\t| *:\t| 64.00MB     \t| USED\t| FAT32 DATA\n' \
  > "$work/want.txt"
head -n 8 "$work/got.txt" > "$work/got8.txt"
cmp -s "$work/want.txt" "$work/got8.txt" || { diff "$work/want.txt" "$work/got.txt" >&2 || true; fail "/list:0 layout"; }
grep -qE '^  	\|  	\| [0-9.]+MB +	\|             	\| Unallocated $' <<< "$(tail -n 1 "$work/got.txt")" || fail "/list:0 free region line"

run /list:1
grep -qE '^ 0	\| \*:	\| 32\.00MB     	\| [0-9]+\.[0-9]{2}(KB|MB) +	\| FAT16 SMALL$' "$work/out.n" \
  || fail "/list:1 lacks the GPT partition's line"

run '/?'
[ "$rc" -eq 0 ] && grep -q 'Usage:' "$work/out.n" || fail "/? gives no usage text"

# /out: everything goes into the file, and the console-mode note is left out.
outfile="$work/listing.txt"
outarg=$outfile
[ ${#runner[@]} -gt 0 ] && outarg="Z:${outfile//\//\\}"
run /list:0 "/out:$outarg"
[ "$rc" -eq 0 ] || fail "/out: exit status $rc"
[ -s "$work/out.n" ] && fail "/out: the console still got output"
grep -q '^No.	Letter	Size' <<< "$(tr -d '\r' < "$outfile")" || fail "/out: the file lacks the list"
grep -q 'console mode' "$outfile" && fail "/out: the file has the console-mode note"

# Every run logs the program's version first and, last, that it gave back
# what it took.
logs() { find "$bin/log" -name '*.log' 2>/dev/null | wc -l; }
log=$(ls -t "$bin"/log/*.log | head -n 1)
grep -qE '\] Kavro Zeltrix [0-9]+\.[0-9]+\.[0-9]+'$'\r''?$' "$log" || fail "the log lacks the version line"
tail -n 1 "$log" | grep 'Zeltrix ends; the queue and the disks are released.' >/dev/null || fail "the log does not end with the clean-up"
# /out naming a disk's image, a folder or a device is refused before anything is opened.
for bad in "$work/mbr.img" "$work"; do
  badarg=$bad
  [ ${#runner[@]} -gt 0 ] && badarg="Z:${bad//\//\\}"
  refused "could not be opened" /list:0 "/out:$badarg"
done
if [ ${#runner[@]} -eq 0 ]; then
  # Device names are refused by their form alone; only the linux build tries
  # them, where no such name can reach a disk.
  refused "could not be opened" /list:0 /out:/dev/null
  refused "could not be opened" /list:0 '/out:\\.\PhysicalDrive99'
  [ ! -e '\\.\PhysicalDrive99' ] || fail "/out: a device name became a file"
fi
if [ ${#runner[@]} -gt 0 ]; then
  # The version resource of the program carries the same version.
  version=$(sed -n 's/.*] Kavro Zeltrix \([0-9.]*\).*/\1/p' "$log" | head -n 1)
  strings -e l "$prog" | grep -A1 -x 'ProductVersion' | grep -x "$version" >/dev/null || fail "version resource is not $version"
fi

# One instance at a time: a second start ends at once with status 1, writes
# no log and leaves the disks alone.
second_start() {
  local before; before=$(logs)
  refused 'Another copy of Zeltrix is running' /list
  [ "$(logs)" = "$before" ] || fail "second start wrote a log"
}
if [ ${#runner[@]} -eq 0 ]; then
  exec 9>"$bin/.KAVRO_TECHNOLOGY_ZELTRIX"
  flock 9
  second_start
  exec 9>&-
else
  # A stand-in first instance holds the mutex and shows a window with the
  # main window's title: a second start restores that window and ends. While
  # the package's defragmenter runs (the first instance waits for it with its
  # window hidden), the second start touches no window.
  title=$(iconv -f UTF-16 -t UTF-8 "$bin/lang/en.txt" | tr -d '\r' | sed -n 's/^0720=//p')
  stop="$work/stop"
  stop_arg="Z:${stop//\//\\}"
  hold() { # out-file program title [--no-mutex]
    local out=$1; shift
    "${runner[@]}" "$@" > "$out" 2>&1 &
    local i
    for i in $(seq 300); do grep -q ready "$out" 2>/dev/null && return 0; sleep 0.1; done
    fail "the stand-in did not start: $(cat "$out")"
  }
  rm -f "$stop"
  hold "$work/holder.out" "$holder" "$title" "$stop_arg"
  second_start
  touch "$stop"; wait
  grep -q '^restored' "$work/holder.out" || fail "the running instance's window was not restored"
  rm -f "$stop"
  cp "$holder" "$work/ZxDefrag.exe"
  hold "$work/defrag.out" "$work/ZxDefrag.exe" "defragmenter" "$stop_arg" --no-mutex
  hold "$work/holder.out" "$holder" "$title" "$stop_arg"
  second_start
  touch "$stop"; wait
  grep -q '^not restored' "$work/holder.out" || fail "a window was restored while the defragmenter ran"
fi

# --- refusals: text, status 1, nothing changed
refused "A new partition must be at least 20 MB." /hd:0 /cre /size:10
refused "[/bogus] is not a known switch." /hd:0 /bogus
refused "The drive letter must be a letter" /hd:0 /cre /letter:7
refused "[/fs] is not a known file system." /hd:0 /cre /fs:exfat
refused "[/size] needs a size" /hd:0 /cre /size:0
refused "The disk or the partition does not exist." /hd:5 /del:0
refused "The disk or the partition does not exist." /hd:0 /setact:7
refused "Name the partition:" /fmt:0
refused "it can only be initialised when it is empty" /init:0
refused "already in the requested hidden or visible state" /hd:0 /unhide:1
refused "No unallocated space holds the requested size." /hd:0 /cre /size:200
refused "No unallocated space holds the requested size." /hd:0 /cre /size:9223372036854775807
refused "No unallocated space holds the requested size." /hd:0 /cre /size:9007199254740993gb
refused "The offset lies beyond the usable end of the disk." /hd:0 /cre /size:40 /offset:9223372036854775807
refused "There is no unallocated space after the partition." /hd:0 /move:0 /right:auto
refused "There is no unallocated space before the partition." /hd:0 /move:1 /left:8
refused "Only FAT32 and NTFS partitions can be resized." /hd:1 /resize:0 /extend:auto
refused "its data would not fit" /hd:0 /resize:0 /reduce-right:100
# /whide sources: a file and a tree with long names, an empty folder, 5 MiB in one file.
# The paths on the command line hold no blanks (Wine would quote the whole
# switch); the names inside the tree do.
wsrc="$work/whide-src"
rm -rf "$wsrc"; mkdir -p "$wsrc/Tree-with-a-long-name/Nested folder" "$wsrc/Tree-with-a-long-name/Empty"
printf 'single file\n' > "$wsrc/Single-file.txt"
printf 'nested\n' > "$wsrc/Tree-with-a-long-name/Nested folder/Deep file with a long name.txt"
head -c 5242880 /dev/urandom > "$wsrc/Tree-with-a-long-name/big.bin"
hostpath() { if [ ${#runner[@]} -gt 0 ]; then echo "Z:${1//\//\\}"; else echo "$1"; fi; }
refused "The source does not exist" /hd:0 /whide:1 "/src:$(hostpath "$wsrc/nothing-here")"
refused "No operation was given" /hd:0

# --- operations that run, judged by sfdisk and the file-system checkers
ran() {
  run "$@"
  [ "$rc" -eq 0 ] || fail "$*: exit status $rc"
  grep -qF "All operations were completed successfully." "$work/out.n" || fail "$*: no success text"
}
# The dump line of partition N of an image ("...: start=..., size=..., type=...").
entry() {
  local dump; dump=$(sfdisk -d "$1" 2>/dev/null || true)
  grep "^$1$2 :" <<< "$dump" || true
}
field() { sed -nE "s/.*$2= *([^,]+).*/\1/p" <<< "$1"; }

make_images
ran /hd:0 /cre /size:40 /pri /fs:fat32 /label:NEW /q
e=$(entry "$work/mbr.img" 3)
s=$(field "$e" start); n=$(field "$e" size)
if [ -z "$e" ] || [ "$s" -lt 264192 ]; then
  fail "create: sfdisk shows no new partition after the others ($e)"
else
  sfdisk -V "$work/mbr.img" >/dev/null 2>&1 || fail "create: sfdisk -V finds faults"
  [ "$n" -ge 81920 ] || fail "create: $n sectors, less than 40 MiB"
  part_out "$work/mbr.img" "$s" "$n"
  fsck.fat -n "$work/part.bin" > "$work/fsck.txt" 2>&1 || fail "create: fsck.fat -n: $(cat "$work/fsck.txt")"
  [ "$(fatlabel "$work/part.bin" 2>/dev/null)" = "NEW" ] || fail "create: the label is not NEW"
fi
run /list:0
grep -qE '^ 2	\| \*:	\| [0-9.]+MB +	\| [0-9.]+(KB|MB) +	\| FAT32 NEW$' "$work/out.n" || fail "create: /list:0 lacks the new partition"

# Without /pri on an MBR disk: a logical partition in a new extended one, all the free space.
make_images
ran /hd:0 /cre /size:auto /fs:ntfs /label:Big /q
e=$(entry "$work/mbr.img" 5)
if [ -z "$e" ]; then
  fail "create logical: sfdisk shows no logical partition"
else
  sfdisk -V "$work/mbr.img" >/dev/null 2>&1 || fail "create logical: sfdisk -V finds faults"
  part_out "$work/mbr.img" "$(field "$e" start)" "$(field "$e" size)"
  ntfs_judge "create logical"
  [ "$(ntfslabel "$work/part.bin" 2>/dev/null)" = "Big" ] || fail "create logical: the label is not Big"
fi

make_images
ran /hd:0 /fmt:0 /fs:fat32 /label:FMT
part_out "$work/mbr.img" 2048 131072
fsck.fat -n "$work/part.bin" > "$work/fsck.txt" 2>&1 || fail "format: fsck.fat -n: $(cat "$work/fsck.txt")"
[ "$(fatlabel "$work/part.bin" 2>/dev/null)" = "FMT" ] || fail "format: the label is not FMT"
[ -n "$(entry "$work/mbr.img" 2)" ] || fail "format: the other partition went"

make_images
ran /hd:0 /fmt:1 /fs:ntfs /label:NT
part_out "$work/mbr.img" 133120 131072
ntfs_judge "format ntfs"
[ "$(ntfslabel "$work/part.bin" 2>/dev/null)" = "NT" ] || fail "format ntfs: the label is not NT"

make_images
ran /hd:0 /setact:1
[[ "$(entry "$work/mbr.img" 2)" == *bootable* ]] || fail "set active: partition 2 is not active"
[[ "$(entry "$work/mbr.img" 1)" == *bootable* ]] && fail "set active: partition 1 is still active"

make_images
ran /hd:0 /hide:0
[ "$(field "$(entry "$work/mbr.img" 1)" type)" = "17" ] || fail "hide: the type is not 17"
ran /hd:0 /unhide:0
[ "$(field "$(entry "$work/mbr.img" 1)" type)" = "7" ] || fail "unhide: the type is not 7"

make_images
ran /hd:0 /del:1
[ -z "$(entry "$work/mbr.img" 2)" ] || fail "delete: the partition is still there"
[ -n "$(entry "$work/mbr.img" 1)" ] || fail "delete: the other partition went too"
sfdisk -V "$work/mbr.img" >/dev/null 2>&1 || fail "delete: sfdisk -V finds faults"

make_images
ran /hd:1 /del:all
sgdisk -v "$work/gpt.img" > "$work/sg.txt" 2>&1
grep -q "No problems found" "$work/sg.txt" || fail "delete all: sgdisk -v: $(cat "$work/sg.txt")"
[ -z "$(entry "$work/gpt.img" 1)" ] || fail "delete all: a partition is left"

make_images
ran /init:2 /gpt
sgdisk -v "$work/empty.img" > "$work/sg.txt" 2>&1
grep -q "No problems found" "$work/sg.txt" || fail "init gpt: sgdisk -v: $(cat "$work/sg.txt")"
make_images
ran /init:2
grep -q 'label: dos' <<< "$(sfdisk -d "$work/empty.img" 2>/dev/null || true)" || fail "init mbr: sfdisk finds no MBR"

make_images
before=$(sfdisk -d "$work/mbr.img")
ran /rebuildmbr:0 /mbrtype:2
[ "$(sfdisk -d "$work/mbr.img")" = "$before" ] || fail "rebuild MBR: the table changed"
[ "$(head -c 440 "$work/mbr.img" | tr -d '\0' | wc -c)" -gt 0 ] || fail "rebuild MBR: no boot code"

# --- /whide: copied at once into a partition without a letter, read back by mtype
whide_ok() {  # WHAT: status 0 and the success text
  [ "$rc" -eq 0 ] || fail "$1: exit status $rc"
  grep -qF "The files were copied." "$work/out.n" || fail "$1: no success text"
}
same_file() {  # WHAT IMAGE@@OFFSET MTOOLS-PATH HOST-FILE
  MTOOLS_SKIP_CHECK=1 mtype -i "$2" "$3" > "$work/mtype.bin" 2>/dev/null || { fail "$1: mtype cannot read $3"; return; }
  cmp -s "$work/mtype.bin" "$4" || fail "$1: $3 differs from its source"
}
make_images
run /hd:0 /whide:1 "/src:$(hostpath "$wsrc/Tree-with-a-long-name")" "/dest:Copied-tree"
whide_ok "whide tree"
run /hd:0 /whide:1 "/src:$(hostpath "$wsrc/Single-file.txt")"
whide_ok "whide file"
at="$work/mbr.img@@$((133120 * 512))"
same_file "whide tree" "$at" "::/Copied-tree/big.bin" "$wsrc/Tree-with-a-long-name/big.bin"
same_file "whide tree" "$at" "::/Copied-tree/Nested folder/Deep file with a long name.txt" \
  "$wsrc/Tree-with-a-long-name/Nested folder/Deep file with a long name.txt"
same_file "whide file" "$at" "::/Single-file.txt" "$wsrc/Single-file.txt"
MTOOLS_SKIP_CHECK=1 mdir -b -i "$at" "::/Copied-tree" 2>/dev/null | grep "Empty/" >/dev/null || fail "whide tree: no empty folder"
part_out "$work/mbr.img" 133120 131072
fsck.fat -n "$work/part.bin" > "$work/fsck.txt" 2>&1 || fail "whide: fsck.fat -n: $(cat "$work/fsck.txt")"
# Into NTFS (both builds, through ntfs-3g's library): read back by
# ntfscat; ntfsresize -i -f and ntfsfix -n find nothing to mend, and the volume is not left
# marked for a check.
run /hd:0 /whide:0 "/src:$(hostpath "$wsrc/Tree-with-a-long-name")" "/dest:Copied-tree"
whide_ok "whide tree into NTFS"
run /hd:0 /whide:0 "/src:$(hostpath "$wsrc/Single-file.txt")"
whide_ok "whide file into NTFS"
part_out "$work/mbr.img" 2048 131072
same_ntfs() {  # WHAT PATH HOST-FILE
  ntfscat "$work/part.bin" "$2" > "$work/ntfscat.bin" 2>/dev/null || { fail "$1: ntfscat cannot read $2"; return; }
  cmp -s "$work/ntfscat.bin" "$3" || fail "$1: $2 differs from its source"
}
same_ntfs "whide tree into NTFS" "/Copied-tree/big.bin" "$wsrc/Tree-with-a-long-name/big.bin"
same_ntfs "whide tree into NTFS" "/Copied-tree/Nested folder/Deep file with a long name.txt" \
  "$wsrc/Tree-with-a-long-name/Nested folder/Deep file with a long name.txt"
same_ntfs "whide file into NTFS" "/Single-file.txt" "$wsrc/Single-file.txt"
ntfsls -p /Copied-tree "$work/part.bin" 2>/dev/null | grep -x "Empty" >/dev/null || fail "whide tree into NTFS: no empty folder"
ntfs_judge "whide into NTFS"
ntfsinfo -f -m "$work/part.bin" 2>/dev/null | grep "Volume Flags: 0x0000" >/dev/null ||
  fail "whide into NTFS: the volume is left marked for a check"
# A removable disk: partition 1 goes into the first slot for the copy; the
# table is the same afterwards, byte for byte.
make_images
printf 'label: dos\nlabel-id: 0x0badcafe\nstart=2048, size=32768, type=6\nstart=34816, size=65536, type=6\n' \
  | sfdisk -q "$work/empty.img"
mkfs.fat -F 16 -n FIRST --mbr=n --offset 2048 "$work/empty.img" 32768 >/dev/null 2>&1
mkfs.fat -F 16 -n SECOND --mbr=n --offset 34816 "$work/empty.img" 65536 >/dev/null 2>&1
before=$(head -c 512 "$work/empty.img" | md5sum; sfdisk -d "$work/empty.img")
run /hd:2 /whide:1 "/src:$(hostpath "$wsrc/Single-file.txt")" "/dest:In-second"
whide_ok "whide removable"
[ "$(head -c 512 "$work/empty.img" | md5sum; sfdisk -d "$work/empty.img")" = "$before" ] ||
  fail "whide removable: the MBR is not as it was"
same_file "whide removable" "$work/empty.img@@$((34816 * 512))" "::/In-second/Single-file.txt" "$wsrc/Single-file.txt"
ls "$bin"/whide-table-* >/dev/null 2>&1 && fail "whide removable: the saved table was left behind"

# --- what execution would refuse, the queue refuses first, in the same
# words; what it takes runs to the end. Each case has a disk of its own.
pre="$work/pre.img"
pre_disk() {  # SIZE SECTOR: an empty MBR disk of SIZE with SECTOR-byte sectors
  rm -f "$pre"; truncate -s "$1" "$pre"
  printf 'label: dos\nlabel-id: 0x13572468\n' | sfdisk -q "$pre" 2>/dev/null
  bs=$2
  local opt=""; [ "$2" = 4096 ] && opt="?sector=4096"
  pre_disks=$pre$opt
  [ ${#runner[@]} -gt 0 ] && pre_disks="Z:${pre//\//\\}$opt"
  return 0
}
pre_run() { local saved=$disks; disks=$pre_disks; run "$@"; disks=$saved; }
# pre_fat N WHAT: partition N of the disk judged by fsck.fat -n.
pre_fat() {
  local e; e=$(entry "$pre" "$1")
  [ -n "$e" ] || { fail "$2: sfdisk shows no partition $1"; return; }
  sfdisk -V "$pre" >/dev/null 2>&1 || fail "$2: sfdisk -V finds faults"
  dd if="$pre" of="$work/part.bin" bs=1M iflag=skip_bytes,count_bytes skip=$(($(field "$e" start) * bs)) count=$(($(field "$e" size) * bs)) status=none
  fsck.fat -n "$work/part.bin" > "$work/fsck.txt" 2>&1 || fail "$2: fsck.fat -n: $(cat "$work/fsck.txt")"
}

# Whole cylinders make these larger than asked; the cluster is the one of
# the size the partition gets, so the cluster count stays a FAT16 one.
for size in 255 511; do
  pre_disk 1G 512
  pre_run /hd:0 /cre /size:$size /pri /fs:fat16 /q
  [ "$rc" -eq 0 ] || fail "FAT16 of $size MB: exit status $rc"
  pre_fat 1 "FAT16 of $size MB"
done
# A FAT32 of 32 MB gets the smallest size FAT32 takes, 65525 clusters.
pre_disk 1G 512
pre_run /hd:0 /cre /size:32 /pri /fs:fat32 /q
[ "$rc" -eq 0 ] || fail "FAT32 of 32 MB: exit status $rc"
pre_fat 1 "FAT32 of 32 MB"

# On 4096-byte sectors the FAT minimums hold in bytes: a FAT16 of 40 MB is
# made and formatted again. A FAT32 of 100 MB cannot hold 65525 clusters of
# 4 KiB: refused at once with the reason, the disk untouched; one of 300 MB
# is made.
pre_disk 1G 4096
pre_run /hd:0 /cre /size:40 /pri /fs:fat16 /q
[ "$rc" -eq 0 ] || fail "FAT16 of 40 MB on 4096-byte sectors: exit status $rc"
pre_fat 1 "FAT16 of 40 MB on 4096-byte sectors"
pre_run /hd:0 /fmt:0 /fs:fat16 /label:SMALL
[ "$rc" -eq 0 ] || fail "format as FAT16 on 4096-byte sectors: exit status $rc"
pre_fat 1 "format as FAT16 on 4096-byte sectors"
before=$(python3 "$here/imgsum.py" "$pre")
pre_run /hd:0 /cre /size:100 /pri /fs:fat32 /q
[ "$rc" -eq 1 ] || fail "FAT32 of 100 MB on 4096-byte sectors: exit status $rc, not 1"
grep -qF "clusters; FAT32 holds 65525 to" "$work/out.n" || fail "FAT32 of 100 MB on 4096-byte sectors: no reason"
[ "$(python3 "$here/imgsum.py" "$pre")" = "$before" ] || fail "FAT32 of 100 MB on 4096-byte sectors: the image changed"
pre_run /hd:0 /cre /size:300 /pri /fs:fat32 /q
[ "$rc" -eq 0 ] || fail "FAT32 of 300 MB on 4096-byte sectors: exit status $rc"
pre_fat 2 "FAT32 of 300 MB on 4096-byte sectors"

# An MBR addresses 2^32 sectors: on a 3 TiB disk the whole-disk NTFS ends
# inside them, and its table is whole.
pre_disk 3T 512
pre_run /hd:0 /cre /size:auto /pri /fs:ntfs /label:Big /q
[ "$rc" -eq 0 ] || fail "NTFS on 3 TiB: exit status $rc"
e=$(entry "$pre" 1)
if [ -z "$e" ]; then
  fail "NTFS on 3 TiB: sfdisk shows no partition"
else
  sfdisk -V "$pre" >/dev/null 2>&1 || fail "NTFS on 3 TiB: sfdisk -V finds faults"
  [ $(( $(field "$e" start) + $(field "$e" size) )) -le 4294967296 ] || fail "NTFS on 3 TiB: ends past 2^32 ($e)"
  fsstat -o "$(field "$e" start)" -f ntfs "$pre" 2>&1 | grep '^Volume Name: Big$' >/dev/null \
    || fail "NTFS on 3 TiB: fsstat does not read the volume"
fi
rm -f "$pre" "$work/part.bin"

[ $status -eq 0 ] && echo "console-e2e: all cases passed"
exit $status
