#!/usr/bin/env bash
# Compares our archive walk with the system tools on a real tree (Debian's
# wordpress package by default): time and peak memory of
#   archive_walk file.tar.gz   vs   tar -xzOf file.tar.gz > /dev/null
#   archive_walk file.zip      vs   unzip -p file.zip > /dev/null
# Usage: bench/archive.sh [tree]   (build folder: $TESSALY_BUILD or /tmp/tessaly-bench)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TESSALY_BUILD:-/tmp/tessaly-bench}
tree=${1:-/usr/share/wordpress}
runs=${BENCH_RUNS:-10}

if [ ! -d "$tree" ]; then
  echo "no tree at $tree (install the wordpress package: scripts/packages/bench.txt)" >&2
  exit 1
fi
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target archive_walk >/dev/null
walk=$(find "$build/bench" -type f -name archive_walk -perm -u+x | head -n 1)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tar czf "$work/tree.tar.gz" -C "$(dirname "$tree")" "$(basename "$tree")"
have_zip=0
if command -v zip >/dev/null && command -v unzip >/dev/null; then
  (cd "$(dirname "$tree")" && zip -qr "$work/tree.zip" "$(basename "$tree")")
  have_zip=1
fi
echo "tree: $tree ($(du -sh "$tree" | cut -f1), $(find "$tree" | wc -l) entries)"
echo "tar.gz: $(du -h "$work/tree.tar.gz" | cut -f1)   walk: $("$walk" "$work/tree.tar.gz")"

# "wall cpu" mean seconds of a command (cpu = user + system, children
# included): hyperfine when there is one, else a loop under /usr/bin/time.
mean_seconds() {
  if command -v hyperfine >/dev/null; then
    hyperfine -N --warmup 2 --runs "$runs" --export-csv "$work/h.csv" "$1" >/dev/null 2>&1 ||
      hyperfine --warmup 2 --runs "$runs" --export-csv "$work/h.csv" "$1" >/dev/null
    awk -F, 'NR==2 {print $2, $5 + $6}' "$work/h.csv"
  else
    local wall=0 cpu=0 line
    for _ in $(seq "$runs"); do
      line=$(/usr/bin/time -f '%e %U %S' bash -c "$1" 2>&1 >/dev/null | tail -n 1)
      wall=$(echo "$wall + $(echo "$line" | cut -d' ' -f1)" | bc -l)
      cpu=$(echo "$cpu + $(echo "$line" | cut -d' ' -f2) + $(echo "$line" | cut -d' ' -f3)" | bc -l)
    done
    echo "$(echo "$wall / $runs" | bc -l) $(echo "$cpu / $runs" | bc -l)"
  fi
}

max_rss_kb() {
  /usr/bin/time -f '%M' bash -c "$1" 2>&1 >/dev/null | tail -n 1
}

compare() {
  local label=$1 ours=$2 theirs=$3
  local aw ac bw bc_ ra rb
  read -r aw ac <<<"$(mean_seconds "$ours")"
  read -r bw bc_ <<<"$(mean_seconds "$theirs")"
  ra=$(max_rss_kb "$ours")
  rb=$(max_rss_kb "$theirs")
  printf '%s\n  ours:   wall %.3f s  cpu %.3f s  max RSS %s KiB   (%s)\n' "$label" "$aw" "$ac" "$ra" "$ours"
  printf '  system: wall %.3f s  cpu %.3f s  max RSS %s KiB   (%s)\n' "$bw" "$bc_" "$rb" "$theirs"
  printf '  ratio ours/system: wall %.3f  cpu %.3f\n' "$(echo "$aw / $bw" | bc -l)" "$(echo "$ac / $bc_" | bc -l)"
}

compare "tar.gz" "$walk $work/tree.tar.gz" "tar -xzOf $work/tree.tar.gz"
if [ $have_zip = 1 ]; then
  compare "zip" "$walk $work/tree.zip" "unzip -p $work/tree.zip"
fi
