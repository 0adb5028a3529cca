#!/usr/bin/env bash
# Builds the project and packs the bundled demo application into an
# installation executable, one file that carries its driver. With a desktop
# ($DISPLAY set) it starts the executable, which opens the installation
# wizard; without one it installs the demo into build/demo/site with
# tessaly-install, the same engine the wizard drives, from the same file.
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

# The executable runs the driver it carries, not one named here.
unset TESSALY_DRIVER
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  # A desktop: the installer opens its wizard, as a user starts it.
  echo "Starting the installer's wizard on ${DISPLAY:-$WAYLAND_DISPLAY}."
  status=0
  "$installer" || status=$?
  echo "Installer finished with status $status."
  log=$(ls -t "${TMPDIR:-/tmp}"/QuarvelInstallerLog_*.txt 2>/dev/null | head -1 || true)
  if [ -n "$log" ]; then
    echo "Log of this run: $log"
  fi
  exit 0
fi

# No desktop: the same engine installs without a window.
site="$out/site"
rm -rf "$site"
mkdir -p "$site"
echo
echo "Installing the demo into $site with tessaly-install:"
"$build/tools/install/tessaly-install" --target local --folder "$site" --no-web-server --progress lines "$installer"
echo
echo "Installed files:"
(cd "$site" && find . -mindepth 1 | sort)
