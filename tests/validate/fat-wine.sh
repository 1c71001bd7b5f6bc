#!/usr/bin/env bash
# The FAT and exFAT volumes of the Windows build, judged on the host: the
# Windows test programs format their tables of volumes under Wine into a
# folder (ZX_FAT_KEEP, ZX_EXFAT_KEEP). Every FAT volume they list must pass
# fsck.fat, show its label to fatlabel and keep a file written by mcopy; every
# exFAT volume must pass fsck.exfat and show its label to exfatlabel and
# sleuthkit.
# Usage: fat-wine.sh WINE_RUN WINE_PREFIX FAT_TEST_PROGRAM EXFAT_TEST_PROGRAM OUT_DIR
set -euo pipefail
[ $# -eq 5 ] || { echo "usage: $0 WINE_RUN WINE_PREFIX FAT_TEST_PROGRAM EXFAT_TEST_PROGRAM OUT_DIR" >&2; exit 2; }
run=$1 prefix=$2 fatprog=$3 exfatprog=$4 out=$5

rm -rf "$out"
mkdir -p "$out/fat" "$out/exfat"
out=$(cd "$out" && pwd)
trap 'rm -rf "$out"' EXIT
ZX_FAT_KEEP="Z:${out//\//\\}\\fat" "$run" "$prefix" "$fatprog" --gtest_filter='FatFormatWine.*' --gtest_brief=1
ZX_EXFAT_KEEP="Z:${out//\//\\}\\exfat" "$run" "$prefix" "$exfatprog" --gtest_filter='ExFatFormatWine.*' \
  --gtest_brief=1

for d in fat exfat; do
  [ -s "$out/$d/manifest.txt" ] || { echo "fat-wine: the $d test program listed no volume" >&2; exit 1; }
done
head -c 300000 /dev/urandom > "$out/payload.bin"
status=0
count=0
fail() { echo "fat-wine: $1: $2" >&2; status=1; }

while IFS='|' read -r img label sector; do
  sector=${sector%$'\r'}
  v="$out/fat/$img"
  fsck.fat -n "$v" > "$out/log" 2>&1 || fail "$img" "fsck.fat -n: $(cat "$out/log")"
  [ "$(fatlabel "$v" 2>/dev/null)" = "$label" ] || fail "$img" "fatlabel does not show the label"
  MTOOLS_SKIP_CHECK=1 mcopy -i "$v" "$out/payload.bin" ::/PAYLOAD.BIN > "$out/log" 2>&1 \
    || fail "$img" "mcopy in: $(cat "$out/log")"
  MTOOLS_SKIP_CHECK=1 mcopy -n -i "$v" ::/PAYLOAD.BIN "$out/back.bin" > "$out/log" 2>&1 \
    || fail "$img" "mcopy out: $(cat "$out/log")"
  cmp -s "$out/back.bin" "$out/payload.bin" || fail "$img" "mcopy gives a different file"
  rm -f "$out/back.bin"
  fsck.fat -n "$v" > "$out/log" 2>&1 || fail "$img" "fsck.fat -n after mcopy: $(cat "$out/log")"
  rm -f "$v"
  count=$((count + 1))
done <"$out/fat/manifest.txt"

while IFS='|' read -r img label sector; do
  sector=${sector%$'\r'}
  v="$out/exfat/$img"
  fsck.exfat -n "$v" > "$out/log" 2>&1 || fail "$img" "fsck.exfat -n: $(cat "$out/log")"
  exfatlabel "$v" 2>/dev/null | grep -x "label: $label" >/dev/null || fail "$img" "exfatlabel does not show the label"
  fsstat "$v" 2>/dev/null | grep "Volume Label (from root directory): $label" >/dev/null \
    || fail "$img" "fsstat does not read the volume"
  rm -f "$v"
  count=$((count + 1))
done <"$out/exfat/manifest.txt"

echo "fat-wine: $count volumes made under Wine judged, status $status"
exit $status
