#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (TESSALY_FUZZ=ON) into
# $TESSALY_BUILD-fuzz (or /tmp/tessaly-fuzz) and runs each one for
# $FUZZ_SECONDS (20) seconds on a copy of its seed corpus,
# fuzz/corpus/<target>/ when there is one. Fails when a target finds a crash,
# a leak or a time-out; the reproducer is left in <build>/artifacts/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -n "${TESSALY_BUILD:-}" ]; then
  build=$TESSALY_BUILD-fuzz
else
  build=/tmp/tessaly-fuzz
fi
seconds=${FUZZ_SECONDS:-20}

cmake -S "$root" -B "$build" -G Ninja -DTESSALY_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=$(cmake --build "$build" --target help | sed -n 's/^\([A-Za-z0-9_]*_fuzz\): .*/\1/p' | sort -u)
if [ -z "$targets" ]; then
  echo "fuzz: no targets" >&2
  exit 1
fi
# shellcheck disable=SC2086
cmake --build "$build" -j"$(nproc)" --target $targets

mkdir -p "$build/artifacts"
status=0
for target in $targets; do
  exe=$(find "$build/fuzz" -type f -name "$target" -perm -u+x | head -n 1)
  work=$(mktemp -d)
  if [ -d "$root/fuzz/corpus/$target" ]; then
    cp -r "$root/fuzz/corpus/$target/." "$work/"
  fi
  echo "fuzz: $target for ${seconds}s"
  if "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1 "$work" >"$build/$target.log" 2>&1; then
    grep -E '^stat::number_of_executed_units' "$build/$target.log" | sed "s/^/fuzz: $target /" || true
  else
    echo "fuzz: $target FAILED (log: $build/$target.log)" >&2
    tail -n 40 "$build/$target.log" >&2
    status=1
  fi
  rm -rf "$work"
done
exit $status
