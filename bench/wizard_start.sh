#!/usr/bin/env bash
# From starting the installation executable to the wizard's first page on
# screen, for the WordPress package: the stub, the copy of the driver, the
# package's sections and the window. Runs on the caller's X display, or on a
# private Xvfb. Usage: bench/wizard_start.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TESSALY_BUILD:-$root/build}
runs=${1:-10}
work=$(mktemp -d)
trap 'pkill -f "$work" 2>/dev/null || true; [ -n "${xvfb:-}" ] && kill $xvfb; rm -rf "$work"' EXIT
if [ -z "${DISPLAY:-}" ]; then
  Xvfb :89 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  export DISPLAY=:89
  sleep 1
fi
mkdir -p "$work/wp"
tar -C /usr/share -chf - wordpress 2>/dev/null | tar -C "$work/wp" -xf -
tar -C "$work/wp" -czf "$work/payload.tar.gz" wordpress
"$build/tools/pack/tessaly-pack" --manifest "$root/tests/install/wordpress.manifest.json" \
  --payload "$work/payload.tar.gz" -o "$work/setup" >/dev/null
# The executable runs the driver it carries, as it does for a user.
unset TESSALY_DRIVER
export XDG_CONFIG_HOME=$work/config TMPDIR=$work
echo "package: $(du -h "$work/setup" | cut -f1)"
total=0
for i in $(seq "$runs"); do
  start=$(date +%s%N)
  "$work/setup" >/dev/null 2>&1 &
  setup=$!
  xdotool search --sync --onlyvisible --name "^Installation - " >/dev/null
  end=$(date +%s%N)
  ms=$(( (end - start) / 1000000 ))
  total=$((total + ms))
  echo "run $i: ${ms} ms"
  pkill -f "$work/" || true
  wait "$setup" 2>/dev/null || true
done
echo "mean: $((total / runs)) ms to the first page (goal 500 ms)"
