# Shared by the console end-to-end scripts (sourced): runs the program on the
# disks in $disks, through the runner in ${runner[@]} when there is one.
# run ARGS...: the program's output (carriage returns dropped) in $work/out.n,
# its status in rc.
run() {
  set +e
  ZELTRIX_DISKS="$disks" "${runner[@]}" "$prog" "$@" > "$work/out.txt" 2>&1
  rc=$?
  set -e
  tr -d '\r' < "$work/out.txt" > "$work/out.n"
}
