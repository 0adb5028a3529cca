#!/usr/bin/env bash
# Time to the remote folder browser's first level on a folder of 5,000
# sub-folders over FTP, every reply of the fault server 20 ms late, against
# lftp listing the same folder on the same server (login included in both).
# Runs on the caller's X display. Usage: bench/browser_open.sh [RUNS]
# Settings as bench/lib.sh (BENCH_DELAY_MS, TESSALY_BUILD), BENCH_ENTRIES
# (5000); BENCH_NO_BUILD=1 uses the build folder as it is.
runs=${1:-5}
# lib.sh's tree argument is not used here; any folder satisfies its check.
. "$(dirname "$0")/lib.sh" "$(dirname "$0")"
entries=${BENCH_ENTRIES:-5000}
bench_require lftp
[ -n "${DISPLAY:-}" ] || { echo "no X display (DISPLAY)" >&2; exit 1; }
[ -n "${BENCH_NO_BUILD:-}" ] || bench_build browser_open
work=$(mktemp -d)
fault_pid=
trap 'stop_fault; rm -rf "$work"' EXIT
start_fault
(cd "$work/fault" && seq -f "folder-%05g" 1 "$entries" | xargs mkdir)
user=$TESSALY_FAULT_FTP_USER pass=$TESSALY_FAULT_FTP_PASS host=$TESSALY_FAULT_FTP_HOST
echo "folder: $entries sub-folders, replies ${delay} ms late"

echo "browser (creating the dialog to the first level drawn):"
"$build/bench/browser_open" "$host" "$fport" "$user" "$pass" "$runs" | tee "$work/browser.txt"
echo "lftp cls -1 / (start to exit):"
: >"$work/lftp.txt"
for i in $(seq "$runs"); do
  start=$(date +%s%N)
  count=$(lftp -u "$user,$pass" -p "$fport" -e "set ftp:passive-mode on; cls -1 /; quit" "$host" | wc -l)
  end=$(date +%s%N)
  ms=$(( (end - start) / 1000000 ))
  echo "run $i: $ms ms, $count names" | tee -a "$work/lftp.txt"
done
median() { sed -n 's/^run [0-9]*: \([0-9-]*\) ms.*/\1/p' "$1" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
b=$(median "$work/browser.txt")
l=$(median "$work/lftp.txt")
echo "median: browser $b ms, lftp $l ms, ratio $(ratio "$b" "$l")"
