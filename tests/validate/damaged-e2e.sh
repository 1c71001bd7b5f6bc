#!/usr/bin/env bash
# Damaged and unusual disks end to end: the program lists each disk made by
# gen-damaged.py with its fault in words (exit 0), refuses every writing
# command on it with the reason (exit 1), and leaves every image byte for
# byte as it was. The whole-disk commands: delete all runs and leaves a sound
# empty table; initialising is refused while the disk may hold partitions.
# Usage: damaged-e2e.sh PROGRAM WORKDIR [RUNNER...]   (RUNNER: the Wine runner and its prefix)
# Under Wine a few rows run (ZX_DAMAGED_ROWS overrides the choice).
set -euo pipefail
prog=$1; work=$2; shift 2
runner=("$@")
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$work"; mkdir -p "$work/img" "$work/bin"
work=$(cd "$work" && pwd)
cp "$prog" "$work/bin/"
cp -r "$(dirname "$prog")/cfg.ini" "$(dirname "$prog")/lang" "$work/bin/"
prog="$work/bin/$(basename "$prog")"

python3 "$here/../fixtures/gen-damaged.py" "$work/img"

rows=${ZX_DAMAGED_ROWS:-}
if [ -z "$rows" ] && [ ${#runner[@]} -gt 0 ]; then
  rows="mbr-overlap chain-cut gpt-badcrc hybrid odd-size"
fi

# winpath PATH: the path as the program sees it (Unix paths through Z: under Wine).
winpath() {
  if [ ${#runner[@]} -gt 0 ]; then echo "Z:${1//\//\\}"; else echo "$1"; fi
}

names=(); kinds=(); wants=(); entries=(); disks=""
while IFS='|' read -r name opts kind want; do
  [ -n "$name" ] || continue
  if [ -n "$rows" ] && [[ " $rows " != *" $name "* ]]; then continue; fi
  entry=$(winpath "$work/img/$name.img")
  [ -n "$opts" ] && entry="$entry?$opts"
  names+=("$name"); kinds+=("$kind"); wants+=("$want"); entries+=("$entry")
  disks="$disks${disks:+;}$entry"
done < "$work/img/cases.txt"

status=0
fail() { echo "damaged-e2e: $*" >&2; sed 's/^/    /' "$work/out.n" >&2; status=1; }

# shellcheck source=runprog.sh
source "$(dirname "$0")/runprog.sh"
# The images' digests, read only where they hold data.
digest() { (cd "$work/img" && python3 "$here/imgsum.py" ./*.img); }

before=$(digest)

# --- the disk list: every disk with its fault, or why it cannot be read
run /list
[ "$rc" -eq 0 ] || fail "/list: exit status $rc"
cp "$work/out.n" "$work/list.txt"
for i in "${!names[@]}"; do
  if [ "${kinds[$i]}" = listed ]; then
    grep -q "Disk $i[: ]" "$work/list.txt" && { cp "$work/list.txt" "$work/out.n"; fail "${names[$i]}: /list warns of a whole disk"; }
  elif [ "${kinds[$i]}" = unreadable ]; then
    grep -qF -- "Disk $i cannot be read: " "$work/list.txt" && grep -F -- "Disk $i cannot be read: " "$work/list.txt" | grep -F -- "${wants[$i]}" >/dev/null \
      || { cp "$work/list.txt" "$work/out.n"; fail "${names[$i]}: /list lacks \"Disk $i cannot be read: ...${wants[$i]}\""; }
  else
    grep -F -- "Disk $i: the partition table is damaged: " "$work/list.txt" | grep -F -- "${wants[$i]}" >/dev/null \
      || { cp "$work/list.txt" "$work/out.n"; fail "${names[$i]}: /list lacks \"Disk $i: the partition table is damaged: ...${wants[$i]}\""; }
  fi
done

# --- each readable disk on its own (as disk 0: one start reads one disk):
# its partition list, then every writing command refused
all=$disks
for i in "${!names[@]}"; do
  [ "${kinds[$i]}" = unreadable ] && continue
  name=${names[$i]}
  disks=${entries[$i]}
  run /list:0
  [ "$rc" -eq 0 ] || fail "$name: /list:0: exit status $rc"
  if [ "${kinds[$i]}" = listed ]; then
    grep -q '^ 0	|' "$work/out.n" || fail "$name: /list:0 lacks the partition"
    continue
  fi
  grep -qF -- "Disk 0: the partition table is damaged: " "$work/out.n" || fail "$name: /list:0 lacks the warning"
  # A disk that shows no partition refuses the partition commands before it
  # looks at the table: any refusal will do there, the bytes still count.
  parts=0
  grep -q '^ 0	|' "$work/out.n" && parts=1
  # Every row: a create, a format and a delete; a few rows every writing
  # command (each start costs seconds under load).
  cmds=("/hd:0 /cre /size:2 /fs:fat16 /q")
  pcmds=("/hd:0 /fmt:0 /fs:fat16 /q" "/hd:0 /del:0 /q")
  init=()
  case "$name" in
    mbr-overlap|gpt-badcrc|hybrid|chain-cut)
      cmds+=("/rebuildmbr:0")
      pcmds+=("/hd:0 /hide:0" "/hd:0 /unhide:0" "/hd:0 /setact:0" "/hd:0 /move:0 /right:1 /q"
              "/hd:0 /resize:0 /extend:auto /q")
      init=("/init:0 /gpt") ;;
  esac
  for c in "${cmds[@]}" "${pcmds[@]}" "${init[@]}"; do
    # shellcheck disable=SC2086
    run $c
    [ "$rc" -eq 1 ] || fail "$name: $c: exit status $rc, not 1"
    case "$c" in
      /init*) grep -qE "may hold partitions|can only be initialised when it is empty" "$work/out.n" \
                || fail "$name: $c: no reason given" ;;
      *" /cre "*|*rebuildmbr*) grep -qF "Disk 0: the partition table is damaged: " "$work/out.n" || fail "$name: $c: no reason given" ;;
      *) if [ "$parts" = 1 ]; then
           grep -qF "Disk 0: the partition table is damaged: " "$work/out.n" || fail "$name: $c: no reason given"
         fi ;;
    esac
  done
done
disks=$all

after=$(digest)
if [ "$before" != "$after" ]; then
  echo "damaged-e2e: images changed:" >&2
  diff <(echo "$before") <(echo "$after") >&2 || true
  status=1
fi

# --- delete all on an overlapping MBR: runs, and leaves a sound, empty table
if [[ " ${names[*]} " == *" mbr-overlap "* ]]; then
  cp "$work/img/mbr-overlap.img" "$work/clear.img"
  saved=$disks
  disks=$(winpath "$work/clear.img")
  run /hd:0 /del:all /q
  [ "$rc" -eq 0 ] || fail "delete all: exit status $rc"
  sfdisk -V "$work/clear.img" >/dev/null 2>&1 || fail "delete all: sfdisk -V finds faults"
  [ -z "$(sfdisk -d "$work/clear.img" 2>/dev/null | grep '^/')" ] || fail "delete all: partitions are left"
  run /list
  grep -q "partition table is damaged" "$work/out.n" && fail "delete all: the disk is still damaged"
  disks=$saved
fi

# --- a write-protected disk: listed as such with its partitions, never as
# offline; every writing command, the whole-disk ones too, refused with the
# reason; the image unchanged
sfdisk_ro() {
  truncate -s 16M "$1"
  printf 'label: dos\n2048,8192,c\n10240,8192,83\n' | sfdisk -q "$1" >/dev/null
}
sfdisk_ro "$work/ro.img"
ro_before=$(python3 "$here/imgsum.py" "$work/ro.img")
saved=$disks
disks="$(winpath "$work/ro.img")?readonly=1"
run /list
[ "$rc" -eq 0 ] || fail "read-only: /list: exit status $rc"
grep -qF "Disk 0 is write-protected. It is read-only." "$work/out.n" || fail "read-only: /list lacks the warning"
grep -qiE "offline|dynamic" "$work/out.n" && fail "read-only: /list calls the disk offline or dynamic"
run /list:0
[ "$rc" -eq 0 ] || fail "read-only: /list:0: exit status $rc"
grep -q '^ 1	|' "$work/out.n" || fail "read-only: /list:0 lacks the partitions"
grep -qF "Disk 0 is write-protected." "$work/out.n" || fail "read-only: /list:0 lacks the warning"
for c in "/hd:0 /cre /size:2 /fs:fat16 /q" "/hd:0 /fmt:0 /fs:fat32 /q" "/hd:0 /del:0 /q" "/hd:0 /hide:0" \
         "/hd:0 /setact:0" "/hd:0 /move:0 /right:1 /q" "/rebuildmbr:0" \
         "/hd:0 /del:all /q" "/init:0 /gpt"; do
  # shellcheck disable=SC2086
  run $c
  [ "$rc" -eq 1 ] || fail "read-only: $c: exit status $rc, not 1"
  grep -qF "Disk 0 is write-protected. It is read-only: nothing on it can be changed." "$work/out.n" \
    || fail "read-only: $c: no reason given"
done
# Files copied into a partition without a letter are a write too.
printf 'whide source\n' > "$work/whide-src.txt"
run /hd:0 /whide:0 "/src:$(winpath "$work/whide-src.txt")"
[ "$rc" -eq 1 ] || fail "read-only: /whide: exit status $rc, not 1"
grep -qF "Disk 0 is write-protected. It is read-only: nothing on it can be changed." "$work/out.n" \
  || fail "read-only: /whide: no reason given"
[ "$(python3 "$here/imgsum.py" "$work/ro.img")" = "$ro_before" ] || { echo "damaged-e2e: the read-only image changed" >&2; status=1; }
disks=$saved

[ "$status" -eq 0 ] && echo "damaged-e2e: ${#names[@]} disks, all refused and unchanged"
exit "$status"
