#!/usr/bin/env bash
# The configuration tool after a real installation of the demo: the demo,
# with its configuration file, installed by tessaly-install over FTP, SFTP
# or into the web server's folder, then the tool's window worked through
# by the ConfiguratorAfterInstall tests.
# Run as: configurator_e2e.sh TESSALY_INSTALL TESSALY_PACK CONFIGURATOR_TESTS SCENARIO
e2e_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tests=${3:?configurator_tests}
scenario=${4:?scenario: ftp, sftp or local}
# shellcheck source=../install/lib.sh
. "$e2e_dir/../install/lib.sh" "$1" "$2"

[ -n "${DISPLAY:-}" ] || skip_test "no X display"
give_up() {
    not_ok "$1"
    finish
    exit 1
}

installer=$work/setup
pack_demo "$installer" '{}' with-config || give_up "packing the demo failed"
chmod 755 "$installer"
site=$(new_site "configurator-$scenario")
case $scenario in
ftp)
    TESSALY_PASSWORD=$TESSALY_FTP_PASS run_install "$work/install.log" --target ftp --host "$TESSALY_FTP_HOST" \
        --port "$TESSALY_FTP_PORT" --user "$TESSALY_FTP_USER" --folder "$TESSALY_FTP_WEB_FOLDER/$site" "$installer"
    password=$TESSALY_FTP_PASS
    ;;
sftp)
    TESSALY_PASSWORD=$TESSALY_SFTP_PASS run_install "$work/install.log" --target sftp \
        --host "$TESSALY_SFTP_HOST" --port "$TESSALY_SFTP_PORT" --user "$TESSALY_SFTP_USER" \
        --folder "$TESSALY_FTP_WEB_FOLDER/$site" --trust-host-key "$TESSALY_SSH_HOSTKEY_FINGERPRINT" "$installer"
    password=$TESSALY_SFTP_PASS
    ;;
local)
    # Into the web server's folder as its owner would; the tool then uses
    # that account's saved installation.
    run_as_web "$work/install.log" --target local --folder "$TESSALY_WEB_ROOT/$site" \
        --web-address "$TESSALY_HTTP_URL/$site/" "$installer"
    export XDG_CONFIG_HOME=$work/config-web
    password=
    ;;
esac
status=$?
[ $status -eq 0 ] || { show_log "$work/install.log"; give_up "the installation failed ($status)"; }
check "the installation lists its configuration file as unconfigured" \
    grep -q "^  config.php: unconfigured$" "$work/install.log"

CFG_INSTALLER=$installer CFG_SCENARIO=$scenario CFG_APP_DIR=$TESSALY_WEB_ROOT/$site/demo-notes \
    CFG_PASSWORD=$password CFG_WEB_ADDRESS="$TESSALY_HTTP_URL/$site/" \
    "$tests" --gtest_filter='ConfiguratorAfterInstall.*' >"$work/tests.log" 2>&1
status=$?
[ $status -eq 0 ] || cat "$work/tests.log" >&2
expect_eq "the tool's tests after the $scenario installation" 0 $status
check "the tool's tests ran" grep -q "\[  PASSED  \] 1 test" "$work/tests.log"
log=$(ls -t "$work"/QuarvelInstallerLog_*.txt "$TMPDIR"/*/QuarvelInstallerLog_*.txt 2>/dev/null | head -1)
if [ -n "$password" ] && [ -n "$log" ]; then
    check "no log holds the password" bash -c "! grep -rqsF '$password' '$work' --include='QuarvelInstallerLog_*'"
fi
finish
