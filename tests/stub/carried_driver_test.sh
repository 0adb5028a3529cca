#!/usr/bin/env bash
# The demo's installation executable as a user gets it: one file in a folder
# of its own, no TESSALY_DRIVER. Run, it opens the wizard with the driver it
# carries and leaves no copy of it behind; without a display it says what to
# run instead and writes nothing; tessaly-install installs from the same file.
# Run as: carried_driver_test.sh TESSALY_PACK TESSALY_INSTALL TESSALY_DRIVER
set -uo pipefail
stub_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root_dir=$(cd "$stub_dir/../.." && pwd)
hosting_dir=$root_dir/tests/hosting
# shellcheck source=../hosting/testlib.sh
. "$hosting_dir/testlib.sh"

pack=${1:?tessaly-pack}
install=${2:?tessaly-install}
driver=${3:?tessaly-driver}

[ -n "${DISPLAY:-}" ] || skip_test "no X display"
command -v xdotool >/dev/null || skip_test "xdotool is not installed"

work=$(mktemp -d /tmp/tessaly-carried.XXXXXX)
setup_pid=
cleanup() {
    [ -n "$setup_pid" ] && kill "$setup_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
unset TESSALY_DRIVER WAYLAND_DISPLAY TESSALY_PASSWORD
export TMPDIR=$work/tmp XDG_CONFIG_HOME=$work/config
mkdir -p "$TMPDIR" "$XDG_CONFIG_HOME" "$work/downloads"
setup=$work/downloads/demo-setup
"$pack" --manifest "$root_dir/examples/demo.manifest.json" --driver "$driver" -o "$setup" >/dev/null ||
    { echo "packing the demo failed" >&2; exit 1; }

# The stub's folders are "tessaly-" and six characters.
private_folders() { find "$TMPDIR" -mindepth 1 -maxdepth 1 -name 'tessaly-??????' -type d; }

# Clicks the wizard's Cancel (bottom right, as DriverProcessTest does) and
# answers "Exit the installer?" with Yes until the installer has ended.
close_wizard() {
    local wizard=$1 id name
    eval "$(xdotool getwindowgeometry --shell "$wizard")"
    xdotool mousemove --window "$wizard" $((WIDTH - 54)) $((HEIGHT - 28)) click 1
    for _ in $(seq 100); do
        kill -0 "$setup_pid" 2>/dev/null || return 0
        for id in $(xdotool search --onlyvisible --name '^Demo Notes$' 2>/dev/null); do
            xdotool windowfocus "$id" key alt+y 2>/dev/null
        done
        sleep 0.2
    done
    return 1
}

# From the folder it was downloaded to, with nothing beside it.
(cd "$work/downloads" && exec ./demo-setup) >"$work/setup.out" 2>&1 &
setup_pid=$!
wizard=$(timeout 60 xdotool search --sync --onlyvisible --name '^Installation - Demo Notes$' 2>/dev/null | head -1)
check "the wizard opens" test -n "$wizard"
copies=$(find "$TMPDIR" -path '*/tessaly-??????/tessaly-driver' -perm 700 | wc -l)
expect_eq "the driver runs from one private copy" 1 "$copies"
if [ -n "$wizard" ]; then
    check "the wizard closes through Cancel and Yes" close_wizard "$wizard"
fi
wait "$setup_pid"
status=$?
setup_pid=
expect_eq "the installer ends as a cancelled wizard does" 0 "$status"
expect_eq "the private copy of the driver is gone" "" "$(private_folders)"
has_log() { compgen -G "$TMPDIR/QuarvelInstallerLog_*.txt" >/dev/null; }
check "the run's log stays in the temporary folder" has_log
expect_eq "nothing was written beside the installer" "demo-setup" "$(ls -A "$work/downloads")"
[ "$failed" -eq 0 ] || cat "$work/setup.out"

# Without a display.
rm -rf "$TMPDIR"/*
status=0
env -u DISPLAY "$setup" >"$work/nodisplay.out" 2>&1 || status=$?
expect_eq "without a display it fails" 1 "$status"
check "it says there is no display" grep -q "demo-setup: no graphical display" "$work/nodisplay.out"
check "it names the command to run instead" \
    grep -qF "tessaly-install --target local|ftp|sftp [options] $setup" "$work/nodisplay.out"
expect_eq "without a display nothing is written" "" "$(ls -A "$TMPDIR")"

# The same file, installed without a window.
site=$work/site
mkdir -p "$site"
check "tessaly-install installs from the same executable" \
    "$install" --target local --folder "$site" --no-web-server --progress none "$setup"
check "the demo is in the folder" diff -r "$root_dir/examples/demo-app" "$site/demo-notes"
expect_eq "tessaly-install starts no driver" "" "$(private_folders)"

finish
