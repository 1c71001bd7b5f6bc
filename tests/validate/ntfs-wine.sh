#!/usr/bin/env bash
# The NTFS volumes of the Windows build, judged by ntfs-3g's tools and
# sleuthkit on the host: the Windows test program formats its table of
# volumes under Wine into a folder (ZX_NTFS_KEEP); every volume it lists must
# pass ntfsfix -n, ntfsresize --check and -i (cluster accounting), show its
# label to ntfsinfo and fsstat, and keep a file written by ntfscp.
# Usage: ntfs-wine.sh WINE_RUN WINE_PREFIX TEST_PROGRAM OUT_DIR
set -euo pipefail
[ $# -eq 4 ] || { echo "usage: $0 WINE_RUN WINE_PREFIX TEST_PROGRAM OUT_DIR" >&2; exit 2; }
run=$1 prefix=$2 program=$3 out=$4

rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)
trap 'rm -rf "$out"' EXIT
ZX_NTFS_KEEP="Z:${out//\//\\}" "$run" "$prefix" "$program" --gtest_filter='NtfsFormatWine.*' --gtest_brief=1

[ -s "$out/manifest.txt" ] || { echo "ntfs-wine: the test program listed no volume" >&2; exit 1; }
head -c 300000 /dev/urandom > "$out/payload.bin"
status=0
count=0
fail() { echo "ntfs-wine: $1: $2" >&2; status=1; }
while IFS='|' read -r img label spc sector; do
  sector=${sector%$'\r'}
  v="$out/$img"
  ntfsfix -n "$v" > "$out/log" 2>&1 || fail "$img" "ntfsfix -n: $(cat "$out/log")"
  ntfsresize --check -f "$v" > "$out/log" 2>&1 || fail "$img" "ntfsresize --check: $(cat "$out/log")"
  ntfsresize -i -f "$v" > "$out/log" 2>&1 || fail "$img" "ntfsresize -i: $(cat "$out/log")"
  ntfsinfo -m "$v" 2>/dev/null | grep "Volume Name: $label" >/dev/null || fail "$img" "ntfsinfo does not show the label"
  # Sleuthkit reads no cluster of more than 128 sectors.
  if [ "$spc" -le 128 ]; then
    fsstat "$v" 2>/dev/null | grep "Volume Name: $label" >/dev/null || fail "$img" "fsstat does not read the volume"
  fi
  ntfscp "$v" "$out/payload.bin" payload.bin > "$out/log" 2>&1 || fail "$img" "ntfscp: $(cat "$out/log")"
  ntfscat "$v" payload.bin 2>/dev/null | cmp -s - "$out/payload.bin" || fail "$img" "ntfscat gives a different file"
  ntfsresize -i -f "$v" > "$out/log" 2>&1 || fail "$img" "ntfsresize -i after ntfscp: $(cat "$out/log")"
  rm -f "$v"
  count=$((count + 1))
done <"$out/manifest.txt"
echo "ntfs-wine: $count volumes made under Wine judged, status $status"
exit $status
