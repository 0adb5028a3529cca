#!/usr/bin/env bash
# The local installation's writing step (task 1: the package read out of the
# installation executable, every item recorded, modes applied) beside
#   tar -xzf payload.tar.gz
# on the same payload (Debian's wordpress tree by default, links followed),
# each into a fresh folder: wall and CPU time, peak memory, and a check that
# both trees are the same. Goal: within 10% of tar.
# Usage: bench/local_write.sh [tree]   (build folder: $TESSALY_BUILD or /tmp/tessaly-bench;
#                                       BENCH_RUNS=10)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TESSALY_BUILD:-/tmp/tessaly-bench}
tree=${1:-/usr/share/wordpress}
runs=${BENCH_RUNS:-10}

[ -d "$tree" ] || { echo "no tree at $tree (install the wordpress package: scripts/packages/bench.txt)" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine is missing" >&2; exit 1; }
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target local_write tessaly-pack tessaly-stub >/dev/null
writer=$(find "$build/bench" -type f -name local_write -perm -u+x | head -n 1)
pack=$(find "$build/tools" -type f -name tessaly-pack -perm -u+x | head -n 1)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Links followed, as the packager does; broken ones are left out.
tar -C "$(dirname "$tree")" -chzf "$work/payload.tar.gz" "$(basename "$tree")" 2>/dev/null || true
[ -s "$work/payload.tar.gz" ] || { echo "could not pack $tree" >&2; exit 1; }
printf '{"product_name": "Local write bench", "package_folder": "%s"}\n' "$(basename "$tree")" >"$work/manifest.json"
"$pack" --manifest "$work/manifest.json" --payload "$work/payload.tar.gz" -o "$work/setup.bin"

echo "tree: $tree ($(du -sh "$tree" | cut -f1), $(tar -tzf "$work/payload.tar.gz" | wc -l) entries)," \
  "payload $(du -h "$work/payload.tar.gz" | cut -f1)"

# Same result first.
mkdir "$work/a" "$work/b"
tar -xzf "$work/payload.tar.gz" -C "$work/a"
"$writer" "$work/setup.bin" "$work/b" >/dev/null
if ! diff -r "$work/a" "$work/b" >/dev/null; then
  echo "the trees differ" >&2
  exit 1
fi
modes_a=$(cd "$work/a" && find . -printf '%m %p\n' | sort)
modes_b=$(cd "$work/b" && find . -printf '%m %p\n' | sort)
[ "$modes_a" = "$modes_b" ] || { echo "the modes differ" >&2; exit 1; }
rm -rf "$work/a" "$work/b"

hyperfine -N --warmup 2 --runs "$runs" --export-csv "$work/times.csv" \
  --prepare "rm -rf $work/out" --prepare "rm -rf $work/out" \
  --command-name tar "tar -xzf $work/payload.tar.gz --one-top-level=$work/out" \
  --command-name task1 "$writer $work/setup.bin $work/out" >/dev/null

max_rss_kb() {
  rm -rf "$work/out"
  mkdir "$work/out"
  /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1
}
rss_tar=$(max_rss_kb tar -xzf "$work/payload.tar.gz" -C "$work/out")
rss_ours=$(max_rss_kb "$writer" "$work/setup.bin" "$work/out")

awk -F, -v rt="$rss_tar" -v ro="$rss_ours" '
  NR == 2 { tw = $2; tc = $5 + $6 }
  NR == 3 { ow = $2; oc = $5 + $6 }
  END {
    printf "tar -xzf:  wall %.3f s  cpu %.3f s  max RSS %s KiB\n", tw, tc, rt
    printf "task 1:    wall %.3f s  cpu %.3f s  max RSS %s KiB\n", ow, oc, ro
    printf "ratio task1/tar: wall %.3f  cpu %.3f\n", ow / tw, oc / tc
  }' "$work/times.csv"
