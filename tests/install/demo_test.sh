#!/usr/bin/env bash
# The sample application installed by tessaly-install over FTP, over SFTP and
# into a local folder served by the web server: the application answers over
# HTTP, the manifest's permissions are set, the post-install script ran, the
# work folder is gone, the web address search found the site, the capability
# record is the real PHP's, and the installation is recorded.
# Usage: demo_test.sh TESSALY_INSTALL TESSALY_PACK
. "$(dirname "$0")/lib.sh"

installer=$work/demo-setup
pack_demo "$installer" || { not_ok "pack the sample application"; finish; exit 1; }
chmod 755 "$installer"

# check_demo LABEL LOG STATUS SITE: the installed application.
check_demo() {
    local label=$1 log=$2 status=$3 site=$4
    local app=$TESSALY_WEB_ROOT/$site/demo-notes
    expect_eq "$label: exit status" 0 "$status" || true
    [ "$status" -eq 0 ] || show_log "$log"
    check "$label: the application answers" bash -c "curl -s 'http://$TESSALY_FTP_HOST/$site/demo-notes/' | grep -q '<h1>Demo Notes</h1>'"
    expect_eq "$label: data/ has the manifest's 777" 777 "$(mode_of "$app/data")"
    expect_eq "$label: config.php has the manifest's 666" 666 "$(mode_of "$app/config.php")"
    check "$label: the post-install script ran" test -f "$app/data/installed.txt"
    check "$label: its reply was shown" grep -q "Demo Notes is ready." "$log"
    check "$label: no work folder left" no_work_folders "$app"
    check "$label: the log path is reported" bash -c "test -f \"\$(sed -n 's/^.*Log: //p' '$log' | tail -n 1)\""
    check "$label: says where it answers" grep -q "It answers at http://$TESSALY_FTP_HOST/$site/demo-notes/" "$log"
}

# FTP, with the web address left to the account test's search: the FTP
# home's public_html is the web root.
site=$(new_site demo-ftp)
TESSALY_PASSWORD=$TESSALY_FTP_PASS run_install "$work/ftp.log" --target ftp --host "$TESSALY_FTP_HOST" \
    --port "$TESSALY_FTP_PORT" --user "$TESSALY_FTP_USER" --folder "$TESSALY_FTP_WEB_FOLDER/$site" "$installer"
check_demo FTP "$work/ftp.log" $? "$site"
check "FTP: the search found http://host/ + folder" \
    grep -q "found the web address http://$TESSALY_FTP_HOST/$site/\$" "$work/ftp.log"
check "FTP: the password is in no output" bash -c "! grep -q '$TESSALY_FTP_PASS' '$work/ftp.log'"
check "FTP: the installation is recorded for a later run" saved_installation
# The capability test's record is the real PHP's.
php_version=$(runuser -u "$TESSALY_WEB_USER" -- php -r 'echo PHP_MAJOR_VERSION, ".", PHP_MINOR_VERSION, ".", PHP_RELEASE_VERSION;')
extension_dir=$(php -r 'echo ini_get("extension_dir");')
check "FTP: PHP version as the server's PHP ($php_version)" grep -qP "PHP Version:\t$php_version\$" "$work/ftp.log"
check "FTP: extension folder as the server's PHP" grep -qP "Ext Folder:\t$extension_dir\$" "$work/ftp.log"
check "FTP: server software is Apache" grep -qP "Server Software:\tApache" "$work/ftp.log"
check "FTP: no loader on this server" grep -qP "Installed:\t\tno" "$work/ftp.log"

# Again into the same folder, declining to replace it: the question is
# printed once, with its answer, and the run ends saying why.
TESSALY_PASSWORD=$TESSALY_FTP_PASS run_install "$work/ftp-again.log" --target ftp --host "$TESSALY_FTP_HOST" \
    --port "$TESSALY_FTP_PORT" --user "$TESSALY_FTP_USER" --folder "$TESSALY_FTP_WEB_FOLDER/$site" \
    --overwrite no "$installer"
expect_eq "FTP again, --overwrite no: exit status" 1 $?
expect_eq "FTP again: the question is printed once" 1 "$(grep -c "Replace existing target?" "$work/ftp-again.log")"
check "FTP again: the reason names the answer" \
    grep -qF "Not installed: the answer to the question above was no (--overwrite)." "$work/ftp-again.log"
check "FTP again: the earlier installation stays" test -f "$TESSALY_WEB_ROOT/$site/demo-notes/index.php"

# SFTP: a host key other than the one given is refused before anything is
# uploaded; the right one is trusted and remembered.
site=$(new_site demo-sftp)
TESSALY_PASSWORD=$TESSALY_SFTP_PASS run_install "$work/sftp-wrong-key.log" --target sftp \
    --host "$TESSALY_SFTP_HOST" --port "$TESSALY_SFTP_PORT" --user "$TESSALY_SFTP_USER" \
    --folder "$TESSALY_FTP_WEB_FOLDER/$site" --trust-host-key SHA256:AAAAnotthekeyAAAA "$installer"
expect_eq "SFTP, other host key: refused" 1 $?
check "SFTP, other host key: nothing uploaded" test ! -e "$TESSALY_WEB_ROOT/$site/demo-notes/index.php"
TESSALY_PASSWORD=$TESSALY_SFTP_PASS run_install "$work/sftp.log" --target sftp --host "$TESSALY_SFTP_HOST" \
    --port "$TESSALY_SFTP_PORT" --user "$TESSALY_SFTP_USER" --folder "$TESSALY_FTP_WEB_FOLDER/$site" \
    --trust-host-key "$TESSALY_SSH_HOSTKEY_FINGERPRINT" "$installer"
check_demo SFTP "$work/sftp.log" $? "$site"
known_hosts=$XDG_CONFIG_HOME/tessaly/known_hosts
sftp_name="[$TESSALY_SFTP_HOST]:$TESSALY_SFTP_PORT"
expect_eq "SFTP: the key is kept under host and port" "$sftp_name $TESSALY_SSH_HOSTKEY_TYPE $TESSALY_SSH_HOSTKEY" \
    "$(cat "$known_hosts")"

# SFTP: the key trusted for the server changed. Refused with what to do, in
# the output and the log; only the new key's own fingerprint replaces it.
other_key=AAAAC3NzaC1lZDI1NTE5AAAAIBERERERERERERERERERERERERERERERERERERERER
echo "$sftp_name ssh-ed25519 $other_key" >"$known_hosts"
for given in yes "$TESSALY_SSH_HOSTKEY_FINGERPRINT"; do
    log=$work/sftp-changed-${given:0:3}.log
    TESSALY_PASSWORD=$TESSALY_SFTP_PASS run_install "$log" --target sftp --host "$TESSALY_SFTP_HOST" \
        --port "$TESSALY_SFTP_PORT" --user "$TESSALY_SFTP_USER" --folder "$TESSALY_FTP_WEB_FOLDER/$site" \
        --overwrite yes --trust-host-key "$given" "$installer"
    status=$?
    [ "$given" = yes ] || break
    expect_eq "SFTP, changed key, --trust-host-key yes: refused" 1 "$status"
    check "SFTP, changed key: the text names host, port and the line to remove" \
        grep -qF "SFTP server $TESSALY_SFTP_HOST (port $TESSALY_SFTP_PORT) has changed" "$log"
    check "SFTP, changed key: ... and the trust file's line" grep -qF "\"$sftp_name\" from $known_hosts" "$log"
    check "SFTP, changed key: no library text" bash -c "! grep -q 'SSL peer certificate' '$log'"
    installation_log=$(sed -n 's/^.*Log: //p' "$log" | tail -n 1)
    check "SFTP, changed key: logged" grep -q "has changed: the server now shows the key" "$installation_log"
    expect_eq "SFTP, changed key: the trusted key stays" "$sftp_name ssh-ed25519 $other_key" "$(cat "$known_hosts")"
done
expect_eq "SFTP, changed key, its fingerprint given: installed" 0 "$status"
expect_eq "SFTP, changed key, its fingerprint given: the new key replaces the old" \
    "$sftp_name $TESSALY_SSH_HOSTKEY_TYPE $TESSALY_SSH_HOSTKEY" "$(cat "$known_hosts")"

# Local, as the owner of the web folder would run it, with the address given.
site=$(new_site demo-local)
run_as_web "$work/local.log" --target local --folder "$TESSALY_WEB_ROOT/$site" \
    --web-address "http://$TESSALY_FTP_HOST/$site" "$installer"
check_demo local "$work/local.log" $? "$site"
check "local: the installation is recorded for a later run" saved_installation "$work/config-web"

# Local, over a folder that already holds another application's files: with
# no terminal to ask on, and with --overwrite no, the run ends as the FTP one
# does and leaves the folder as it was; --overwrite yes installs over it.
site=$(new_site demo-local-clash)
mkdir -p "$TESSALY_WEB_ROOT/$site/demo-notes"
echo "another application" >"$TESSALY_WEB_ROOT/$site/demo-notes/other.txt"
chown -R "$TESSALY_WEB_USER" "$TESSALY_WEB_ROOT/$site"
site_listing() { (cd "$TESSALY_WEB_ROOT/$site" && find . -printf '%p %s %m %T@\n' | sort); }
before=$(site_listing)
for answer in ask no; do
    log=$work/local-clash-$answer.log
    options=()
    [ "$answer" = ask ] || options=(--overwrite "$answer")
    run_as_web "$log" --target local --folder "$TESSALY_WEB_ROOT/$site" \
        --web-address "http://$TESSALY_FTP_HOST/$site" "${options[@]}" "$installer"
    expect_eq "local clash, --overwrite $answer: exit status" 1 $?
    expect_eq "local clash, --overwrite $answer: the question is printed once" 1 \
        "$(grep -c "Replace existing target?" "$log")"
    check "local clash, --overwrite $answer: the reason names the answer" \
        grep -qF "Not installed: the answer to the question above was no (--overwrite)." "$log"
    expect_eq "local clash, --overwrite $answer: the folder is untouched" "$before" "$(site_listing)"
done
run_as_web "$work/local-clash-yes.log" --target local --folder "$TESSALY_WEB_ROOT/$site" \
    --web-address "http://$TESSALY_FTP_HOST/$site" --overwrite yes "$installer"
check_demo "local clash, --overwrite yes" "$work/local-clash-yes.log" $? "$site"
check "local clash: the question says what is replaced" \
    grep -qF "Files of the same name are replaced by this installation's; other files stay as they are." \
    "$work/local-clash-yes.log"
check "local clash, --overwrite yes: the other application's file stays" \
    grep -qx "another application" "$TESSALY_WEB_ROOT/$site/demo-notes/other.txt"

# Local, over another product's installation (the demo under another name and
# package, into the same folder): the question names that product.
python3 - "$work/demo-stage/manifest.json" "$work/other.manifest.json" <<'PY'
import json, sys
m = json.load(open(sys.argv[1]))
m["product_name"] = "Other Notes"
m["package_id"] = 4242
json.dump(m, open(sys.argv[2], "w"))
PY
"$TESSALY_PACK" --manifest "$work/other.manifest.json" --payload "$work/demo-stage/payload.tar.gz" \
    -o "$work/other-setup" >/dev/null
site=$(new_site demo-other-product)
run_as_web "$work/other-first.log" --target local --folder "$TESSALY_WEB_ROOT/$site" --no-web-server \
    "$work/other-setup"
expect_eq "another product first: exit status" 0 $?
run_as_web "$work/other-then-demo.log" --target local --folder "$TESSALY_WEB_ROOT/$site" --no-web-server \
    --overwrite no "$installer"
expect_eq "over another product, --overwrite no: exit status" 1 $?
check "over another product: the question names it" \
    grep -qF "It holds an installation of Other Notes, another product." "$work/other-then-demo.log"

# A wrong password ends with the account test's advice and exit status 1.
site=$(new_site demo-badpass)
TESSALY_PASSWORD=wrong-password run_install "$work/badpass.log" --target ftp --host "$TESSALY_FTP_HOST" \
    --user "$TESSALY_FTP_USER" --folder "$TESSALY_FTP_WEB_FOLDER/$site" "$installer"
expect_eq "wrong password: exit status" 1 $?
check "wrong password: the account test's advice" grep -q "Connection problem" "$work/badpass.log"
check "wrong password: the advice names no button" bash -c "! grep -qi 'click' '$work/badpass.log'"

# The package folder name follows the dialog's rule: one name that means the
# same folder on every server and on Windows. Refused before anything is made.
site=$(new_site demo-bad-folder)
for name in 'a:b' 'a*b' 'a?b' 'a|b' 'a<b' "a'b" 'a b' '..' 'a/b' $'a\tb'; do
    run_as_web "$work/bad-folder.log" --target local --folder "$TESSALY_WEB_ROOT/$site" --no-web-server \
        --package-folder "$name" "$installer"
    expect_eq "--package-folder '$name': exit status 2" 2 $?
done
check "--package-folder refused: it says which characters" grep -qF "must be one folder name" "$work/bad-folder.log"
expect_eq "--package-folder refused: nothing was made" "" "$(find "$TESSALY_WEB_ROOT/$site" -mindepth 1 2>/dev/null)"

finish
