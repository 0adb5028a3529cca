#!/usr/bin/env bash
# Builds everything and runs every test on a fresh Debian 12 machine:
# installs the packages, starts an X server and the hosting stack on loopback,
# runs a short run of each fuzzer, then the GoogleTest suites through ctest
# (GUI tests one at a time).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TESSALY_BUILD:-$root/build}
export TESSALY_BUILD=$build

bash "$root/scripts/deps.sh"
bash "$root/scripts/build.sh"

cleanup() {
  if [ -n "${xvfb_pid:-}" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  if [ -x "$root/tests/hosting/hostingctl" ]; then "$root/tests/hosting/hostingctl" stop >/dev/null 2>&1 || true; fi
}
trap cleanup EXIT

# GUI tests need a real X server; use the caller's display when there is one.
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 99); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
  done
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/tmp/tessaly-xvfb.log 2>&1 &
  xvfb_pid=$!
  export DISPLAY=$display
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
fi

if [ -x "$root/tests/hosting/hostingctl" ]; then
  "$root/tests/hosting/hostingctl" start
fi

status=0
if [ -x "$root/scripts/fuzz.sh" ]; then
  bash "$root/scripts/fuzz.sh" || status=1
fi

# GUI tests are marked RUN_SERIAL, so one run keeps them apart from each other.
cd "$build"
ctest --output-on-failure -j"$(nproc)" --timeout 600 || status=1
exit $status
