#!/usr/bin/env bash
# Runs the program end to end on a small set of image disks and checks what it logged.
# Usage: program.sh PROGRAM WORKDIR [RUNNER...]
set -euo pipefail
prog=$1; work=$2; shift 2
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)

rm -rf "$work"; mkdir -p "$work"
bash "$top/scripts/make-demo-images" "$work"
# Bad input the program must survive: a missing image, an empty one, one that is
# not a whole number of sectors. Each is skipped; the good disks are still read.
: > "$work/empty.img"
head -c 1000 /dev/zero > "$work/odd.img"

list="$work/mbr.img;$work/missing.img;$work/gpt.img;$work/empty.img;$work/odd.img;$work/4k.img?sector=4096&removable=1"
if [ $# -gt 0 ]; then
  # Under Wine the program sees Unix paths through drive Z:.
  list=$(echo "$list" | sed -e 's#/#\\#g' -e 's#\(^\|;\)\\#\1Z:\\#g')
fi

logdir=$(dirname "$prog")/log
mkdir -p "$logdir"
before=$(find "$logdir" -name '*.log' | wc -l)
ZELTRIX_DISKS="$list" "$@" "$prog" /list > "$work/out.txt" 2>&1 || { cat "$work/out.txt"; echo "program failed"; exit 1; }
log=$(ls -t "$logdir"/*.log | head -n 1)
after=$(find "$logdir" -name '*.log' | wc -l)
[ "$after" -gt "$before" ] || { echo "no new log file in $logdir"; exit 1; }

fail=0
expect() { grep -q -- "$1" "$log" || { echo "log lacks: $1"; fail=1; }; }
expect "Zeltrix log is as follows:"
expect "System Information"
expect "Reload Disk Information"
[ $fail -eq 0 ] || { echo "--- $log"; cat "$log"; echo "--- output"; cat "$work/out.txt"; exit 1; }
echo "smoke: program read the image disks; log $log"
