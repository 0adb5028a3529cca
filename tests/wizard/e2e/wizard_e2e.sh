#!/usr/bin/env bash
# A whole installation through the wizard's window, started from the
# installation executable as a user starts it (the stub, then the driver),
# and driven through the accessibility tree. Then checks what reached the
# target and the log.
# Run as: wizard_e2e.sh TESSALY_INSTALL TESSALY_PACK TESSALY_DRIVER SCENARIO [PACKAGE]
e2e_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
TESSALY_DRIVER_BIN=${3:?tessaly-driver}
scenario=${4:?scenario: local, keyboard, ftp, sftp, clash, cancel, damaged, changed-key}
package_kind=${5:-demo}
# shellcheck source=../../install/lib.sh
. "$e2e_dir/../../install/lib.sh" "$1" "$2"

[ -n "${DISPLAY:-}" ] || skip_test "no X display"
[ -x /usr/libexec/at-spi-bus-launcher ] || skip_test "at-spi2-core is not installed"
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || skip_test "python3-pyatspi is not installed"

installer=$work/setup
case $package_kind in
demo) pack_demo "$installer" || { not_ok "packing the demo"; finish; exit 1; } ;;
wordpress) pack_wordpress "$installer" || { not_ok "packing WordPress"; finish; exit 1; } ;;
esac

site=$(new_site "wizard-$scenario")
if [ "$scenario" = damaged ]; then
  # 16 bytes changed in the middle of the payload; the chosen folder holds a
  # file of its own already.
  python3 - "$installer" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
_, desc, payload, locale = struct.unpack("<4i", bytes(data[-16:]))
for i in range(16):
    data[(payload + locale) // 2 + i] ^= 0x5A
open(sys.argv[1], "wb").write(data)
PY
  mkdir -p "$work/local/$site"
  echo "from before" >"$work/local/$site/earlier.txt"
  listing_before=$(cd "$work/local/$site" && find . -mindepth 1 -printf '%p %s %m %T@\n' | sort)
fi
if [ "$scenario" = changed-key ]; then
  # This user trusted another key for the stack's SFTP server.
  mkdir -p "$XDG_CONFIG_HOME/tessaly"
  echo "[$TESSALY_SFTP_HOST]:$TESSALY_SFTP_PORT ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIBERERERERERERERERERERERERERERERERERERERER" \
    >"$XDG_CONFIG_HOME/tessaly/known_hosts"
  known_before=$(cat "$XDG_CONFIG_HOME/tessaly/known_hosts")
fi
if [ "$scenario" = clash ]; then
  # An earlier installation's folder, with a file of its own.
  mkdir -p "$TESSALY_WEB_ROOT/$site/demo-notes"
  echo "from before" >"$TESSALY_WEB_ROOT/$site/demo-notes/earlier.txt"
  chown -R "$TESSALY_WEB_USER" "$TESSALY_WEB_ROOT/$site"
fi
export TESSALY_DRIVER=$TESSALY_DRIVER_BIN
export E2E_SITE=$site E2E_WORK=$work E2E_INSTALLER=$installer E2E_SCENARIO=$scenario
export E2E_PACKAGE=$package_kind
export E2E_SHOTS=${TESSALY_SCREENSHOTS:-}

# The accessibility bus lives in a private session bus for this run only.
dbus-run-session -- bash -c '
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  launcher=$!
  sleep 0.5
  GTK_A11Y=atspi "$E2E_INSTALLER" >"$E2E_WORK/installer.out" 2>&1 &
  setup=$!
  # The accessibility registry does not refresh its list of programs while
  # nobody runs its event loop: look once the window is there.
  timeout 60 xdotool search --sync --onlyvisible --name "^Installation - " >/dev/null 2>&1
  sleep 0.5
  /usr/bin/python3 "'"$e2e_dir"'/scenario.py"
  status=$?
  for _ in $(seq 100); do kill -0 $setup 2>/dev/null || break; sleep 0.1; done
  if kill -0 $setup 2>/dev/null; then
    echo "the installer did not end" >&2
    pkill -P $setup 2>/dev/null; kill $setup 2>/dev/null
    status=1
  else
    wait $setup
    echo "installer status: $?" >>"$E2E_WORK/installer.out"
  fi
  kill $launcher 2>/dev/null
  exit $status
' 2>"$work/session.err"
status=$?
if [ $status -ne 0 ]; then
  cat "$work/session.err" "$work/installer.out" >&2
  log=$(ls -t "$TMPDIR"/QuarvelInstallerLog_*.txt "$work"/QuarvelInstallerLog_*.txt 2>/dev/null | head -1)
  [ -n "$log" ] && show_log "$log"
  echo "the wizard scenario $scenario failed" >&2
  exit 1
fi

folder=demo-notes
[ "$package_kind" = wordpress ] && folder=wordpress
case $scenario in
local | keyboard)
  target=$work/local/$site
  check "the demo is in the local folder" same_tree "$root_dir/examples/demo-app" "$target/$folder"
  check "no work folder is left" no_work_folders "$target"
  check "the installation is saved" saved_installation
  ;;
ftp | sftp | clash)
  target=$TESSALY_WEB_ROOT/$site
  if [ "$package_kind" = demo ]; then
    check "the demo is on the server" diff -r -x installed.txt -x earlier.txt "$root_dir/examples/demo-app" "$target/$folder"
    check "its post-install script ran" test -f "$target/$folder/data/installed.txt"
    expect_eq "the demo answers" 200 "$(http_status "$TESSALY_HTTP_URL/$site/$folder/index.php")"
  else
    check "WordPress is on the server" test -f "$target/$folder/wp-login.php"
    expect_eq "WordPress answers" 200 "$(http_status "$TESSALY_HTTP_URL/$site/$folder/readme.html")"
  fi
  check "no work folder is left" no_work_folders "$target"
  check "the installation is saved" saved_installation
  ;;
changed-key)
  expect_eq "the trusted key stays" "$known_before" "$(cat "$XDG_CONFIG_HOME/tessaly/known_hosts")"
  check "nothing reached the server" test ! -e "$TESSALY_WEB_ROOT/$site"
  ;;
damaged)
  expect_eq "the damaged package left the folder as it was" "$listing_before" \
    "$(cd "$work/local/$site" && find . -mindepth 1 -printf '%p %s %m %T@\n' | sort)"
  ;;
cancel)
  target=$TESSALY_WEB_ROOT/$site
  expect_eq "the server holds nothing of the cancelled installation" "" \
    "$(find "$target" -mindepth 1 2>/dev/null | head -5)"
  ;;
esac
log=$(ls -t "$TMPDIR"/QuarvelInstallerLog_*.txt 2>/dev/null | head -1)
check "the run wrote its log" test -n "$log"
if [ -n "$log" ]; then
  check "the log never holds the password" bash -c "! grep -qF '$TESSALY_FTP_PASS' '$log'"
fi
finish
