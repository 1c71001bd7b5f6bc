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

# A program folder of its own, so the log it writes is not mixed with the
# logs of tests that run at the same time.
bin="$work/bin"
mkdir -p "$bin"
cp "$prog" "$bin/"
cp -r "$(dirname "$prog")/cfg.ini" "$(dirname "$prog")/lang" "$bin/"
prog="$bin/$(basename "$prog")"
# The 64-bit copy's folder holds settings older than the program's own, and
# a copy of a file the program folder no longer has.
mkdir -p "$bin/x64"
echo "[QD]" > "$bin/x64/cfg.ini"
echo "stale" > "$bin/x64/Upgrade.dat"
logdir="$bin/log"
mkdir -p "$logdir"
before=$(find "$logdir" -name '*.log' | wc -l)
ZELTRIX_DISKS="$list" "$@" "$prog" /list > "$work/out.txt" 2>&1 || { cat "$work/out.txt"; echo "program failed"; exit 1; }
log=$(ls -t "$logdir"/*.log | head -n 1)
after=$(find "$logdir" -name '*.log' | wc -l)
[ "$after" -gt "$before" ] || { echo "no new log file in $logdir"; exit 1; }

fail=0
# Every start refreshes the 64-bit copy's settings from the program's own.
cmp -s "$bin/cfg.ini" "$bin/x64/cfg.ini" || { echo "x64/cfg.ini is not the program's cfg.ini"; fail=1; }
[ ! -e "$bin/x64/Upgrade.dat" ] || { echo "x64/Upgrade.dat outlived its source"; fail=1; }
expect() { grep -q -- "$1" "$log" || { echo "log lacks: $1"; fail=1; }; }
expect "Zeltrix log is as follows:"
expect "] Kavro Zeltrix [0-9][0-9]*\.[0-9][0-9]*\.[0-9][0-9]*"
expect "Zeltrix ends; the queue and the disks are released."
expect "System Information"
expect "Reload Disk Information"
# Both layout summaries, with lines of the demo disks in their exact form.
expect "Disks Summary:"
expect $'Disk Index\tTotal Sector\t\tGeometry\t\t\tProduct Name\t\t\t\tDiskSign'
expect $'0\t\t4194304 (2.00GB)\t(261,255,63,512)\t\tImage Disk (Base Disk)\t\t5a17c0de'
expect $'(GPT Disk)'
expect "Partitions Summary:"
# The demo volumes, made by the reference formatters, are recognised with
# their labels (used sectors depend on the formatter's version).
expect $'0\t1\t\t\*:\t\tNTFS(3.1)   \t409599     (200.00MB)\t[0-9]* *([0-9.]*MB)\t[0-9]* *([0-9.]*MB)\tAct                 \tPrimary\t\t2048           \t\t411647         (25,159,6)\t\t0           (0,32,33)\t\t\t8\t\tSYSTEM'
expect $'\tFAT32       \t409600     (200.00MB)\t.*\tPrimary\t\t411648 .*\tDATA'
expect $'\texFAT       \t409600     (200.00MB)\t.*\tLogical\t\t823296 .*\tEXCHANGE'
expect $'\tExt4        \t409600     (200.00MB)\t.*\tLogical\t\t1234944 '
expect $'\tFAT32       \t999999     (488.28MB)\t.*\tLogical\t\t1646592 .*\tMEDIA'
expect $'\tNTFS(3.1)   \t1023999    (500.00MB)\t.*\tGPT,Data\t\t239616 .*\tWINDOWS'
expect $'\tNTFS(3.1)   \t131071     (512.00MB)\t.*\tPrimary\t\t256 .*\tSTICK'
expect $'\tGPT,EFI\t\t2048           \t\t206847         (12,223,19)'
expect $'\tLogical\t\t823296         \t\t1232895        (76,189,49)\t\t823233      (51,62,13)'
[ $fail -eq 0 ] || { echo "--- $log"; cat "$log"; echo "--- output"; cat "$work/out.txt"; exit 1; }
echo "smoke: program read the image disks; log $log"
