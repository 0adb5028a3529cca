#!/usr/bin/env bash
# Builds the project, packs the bundled demo application into an installation
# executable and starts it. Without a desktop ($DISPLAY unset) the driver runs
# on a private Xvfb server. Then installs the demo into build/demo/site with
# the unattended installer, the same engine the wizard will drive.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TESSALY_BUILD:-$root/build}
export TESSALY_BUILD=$build

bash "$root/scripts/deps.sh"
bash "$root/scripts/build.sh"

out="$build/demo"
mkdir -p "$out"
installer="$out/tessaly-demo-setup"
"$build/tools/pack/tessaly-pack" --manifest "$root/examples/demo.manifest.json" -o "$installer"
echo "Packed: $installer"

if [ -z "${DISPLAY:-}" ]; then
  Xvfb :93 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
  export DISPLAY=:93
  sleep 1
  echo "No desktop found: running on a private X server ($DISPLAY)."
fi

export TESSALY_DRIVER="$build/src/startup/tessaly-driver"
status=0
"$installer" || status=$?
echo "Installer finished with status $status."
log=$(ls -t "${TMPDIR:-/tmp}"/QuarvelInstallerLog_*.txt 2>/dev/null | head -1 || true)
if [ -n "$log" ]; then
  echo "Log of this run: $log"
  cat "$log"
fi

site="$out/site"
rm -rf "$site"
mkdir -p "$site"
echo
echo "Installing the demo into $site with tessaly-install:"
"$build/tools/install/tessaly-install" --target local --folder "$site" --no-web-server --progress lines "$installer"
echo
echo "Installed files:"
(cd "$site" && find . -mindepth 1 | sort)
