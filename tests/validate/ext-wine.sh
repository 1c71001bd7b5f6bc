#!/usr/bin/env bash
# The ext volumes of the Windows build, judged by e2fsprogs on the host: the
# Windows test program formats the table of volumes under Wine into a folder
# (ZX_EXT_KEEP), then every volume it lists goes to ext-judge.sh.
# Usage: ext-wine.sh WINE_RUN WINE_PREFIX TEST_PROGRAM OUT_DIR
set -euo pipefail
[ $# -eq 4 ] || { echo "usage: $0 WINE_RUN WINE_PREFIX TEST_PROGRAM OUT_DIR" >&2; exit 2; }
run=$1 prefix=$2 program=$3 out=$4
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)
trap 'rm -rf "$out"' EXIT
ZX_EXT_KEEP="Z:${out//\//\\}" "$run" "$prefix" "$program" --gtest_filter='ExtFormatTable.*' --gtest_brief=1

[ -s "$out/manifest.txt" ] || { echo "ext-wine: the test program listed no volume" >&2; exit 1; }
status=0
count=0
while IFS='|' read -r img offset kind bs label uuid; do
  uuid=${uuid%$'\r'}
  bash "$here/ext-judge.sh" "$out/$img" "$offset" "$kind" "$bs" "$label" "$uuid" || status=1
  rm -f "$out/$img"
  count=$((count + 1))
done <"$out/manifest.txt"
echo "ext-wine: $count volumes made under Wine judged, status $status"
exit $status
