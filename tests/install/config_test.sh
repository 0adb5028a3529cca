#!/usr/bin/env bash
# tessaly-install installs and configures in one command: after the
# installation it lists the configuration files with their states, and
# --config NAME=FILE saves a local file's content as a configuration file
# through the same tasks as the configuration tool.
# Usage: config_test.sh TESSALY_INSTALL TESSALY_PACK
. "$(dirname "$0")/lib.sh"

installer=$work/demo-setup
pack_demo "$installer" '{}' with-config || { not_ok "pack the sample application"; finish; exit 1; }
chmod 755 "$installer"

# The vendor's settings: a changed title and a line that is not ASCII.
mine=$work/my-config.php
sed -e "s/'Demo Notes'/'Notes of the CI run'/" "$root_dir/examples/demo-app/config.php" >"$mine"
printf '// Grüße aus der CI\n' >>"$mine"

# FTP, configured in the same run.
site=$(new_site config-ftp)
TESSALY_PASSWORD=$TESSALY_FTP_PASS run_install "$work/ftp.log" --target ftp --host "$TESSALY_FTP_HOST" \
    --port "$TESSALY_FTP_PORT" --user "$TESSALY_FTP_USER" --folder "$TESSALY_FTP_WEB_FOLDER/$site" \
    --config "config.php=$mine" "$installer"
status=$?
expect_eq "FTP --config: exit status" 0 "$status" || show_log "$work/ftp.log"
app=$TESSALY_WEB_ROOT/$site/demo-notes
check "FTP --config: the server's file is the given one, byte for byte" cmp -s "$mine" "$app/config.php"
check "FTP --config: listed as configured" grep -q "^  config.php: configured$" "$work/ftp.log"
expect_eq "FTP --config: the file has the mode of the package's configuration entry" 644 "$(mode_of "$app/config.php")"
check "FTP --config: the application shows the new title" \
    bash -c "curl -s 'http://$TESSALY_FTP_HOST/$site/demo-notes/' | grep -q 'Notes of the CI run'"
check "FTP --config: recorded as configured for a later run" \
    grep -rqsF "product_configured=1" "$XDG_CONFIG_HOME/Quarvel"
check "FTP --config: the password is in no output" bash -c "! grep -q '$TESSALY_FTP_PASS' '$work/ftp.log'"

# SFTP, the option from a preset file.
site=$(new_site config-sftp)
printf 'config = config.php=%s\n' "$mine" >"$work/preset"
TESSALY_PASSWORD=$TESSALY_SFTP_PASS run_install "$work/sftp.log" --target sftp --host "$TESSALY_SFTP_HOST" \
    --port "$TESSALY_SFTP_PORT" --user "$TESSALY_SFTP_USER" --folder "$TESSALY_FTP_WEB_FOLDER/$site" \
    --trust-host-key "$TESSALY_SSH_HOSTKEY_FINGERPRINT" --preset "$work/preset" "$installer"
expect_eq "SFTP --config from a preset: exit status" 0 $? || show_log "$work/sftp.log"
check "SFTP --config: the server's file is the given one" cmp -s "$mine" "$TESSALY_WEB_ROOT/$site/demo-notes/config.php"

# Locally, without --config: the states are listed and nothing changes.
site=$(new_site config-local)
local_root=$TESSALY_WEB_ROOT/$site
run_as_web "$work/local.log" --target local --folder "$local_root" \
    --web-address "$TESSALY_HTTP_URL/$site/" "$installer"
expect_eq "local: exit status" 0 $? || show_log "$work/local.log"
check "local: listed as unconfigured" grep -q "^  config.php: unconfigured$" "$work/local.log"
check "local: the packaged file is untouched" cmp -s "$root_dir/examples/demo-app/config.php" \
    "$local_root/demo-notes/config.php"

# Wrong command lines fail before anything is installed.
site=$(new_site config-wrong)
TESSALY_PASSWORD=$TESSALY_FTP_PASS run_install "$work/unknown.log" --target ftp --host "$TESSALY_FTP_HOST" \
    --port "$TESSALY_FTP_PORT" --user "$TESSALY_FTP_USER" --folder "$TESSALY_FTP_WEB_FOLDER/$site" \
    --config "settings.ini=$mine" "$installer"
expect_eq "unknown configuration file: exit status 2" 2 $?
check "unknown configuration file: names the package's files" grep -q "(it has: config.php)" "$work/unknown.log"
check "unknown configuration file: nothing installed" test ! -e "$TESSALY_WEB_ROOT/$site/demo-notes"
TESSALY_PASSWORD=$TESSALY_FTP_PASS run_install "$work/missing.log" --target ftp --host "$TESSALY_FTP_HOST" \
    --user "$TESSALY_FTP_USER" --folder "$TESSALY_FTP_WEB_FOLDER/$site" \
    --config "config.php=$work/no-such-file" "$installer"
expect_eq "unreadable FILE: exit status 2" 2 $?
run_install "$work/form.log" --target local --folder /tmp --config config.php "$installer"
expect_eq "--config without =FILE: exit status 2" 2 $?
check "--config without =FILE: says how" grep -q "takes NAME=FILE" "$work/form.log"

finish
