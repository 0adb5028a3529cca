#!/usr/bin/env bash
# WordPress from Debian's package, packed by tessaly-pack, installed by
# tessaly-install over FTP, over SFTP and into a local folder: WordPress
# answers with its own pages (its installer needs a database this stack does
# not have, so its "database connection" page is the proof that PHP runs
# WordPress), the manifest's permissions are set, the tree is complete and
# the work folder is gone.
# Usage: wordpress_test.sh TESSALY_INSTALL TESSALY_PACK
. "$(dirname "$0")/lib.sh"

[ -d /usr/share/wordpress ] || skip_test "Debian's wordpress package is not installed"
installer=$work/wordpress-setup
pack_wordpress "$installer" || { not_ok "pack WordPress"; finish; exit 1; }
chmod 755 "$installer"
stage=$work/wordpress-stage/wordpress

# check_wordpress LABEL LOG STATUS SITE
check_wordpress() {
    local label=$1 log=$2 status=$3 site=$4
    local app=$TESSALY_WEB_ROOT/$site/wordpress
    local url=http://$TESSALY_FTP_HOST/$site/wordpress
    expect_eq "$label: exit status" 0 "$status" || true
    [ "$status" -eq 0 ] || show_log "$log"
    check "$label: every file arrived intact" same_tree "$stage" "$app"
    check "$label: readme.html is served" bash -c "curl -s '$url/readme.html' | grep -q 'WordPress'"
    local page
    page=$(curl -s "$url/wp-admin/install.php")
    check "$label: WordPress's installer answers" \
        grep -qE "Error establishing a database connection|database connection|WordPress &rsaquo; Installation|Select a default language" <<<"$page"
    expect_eq "$label: wp-config.php has the manifest's 640" 640 "$(mode_of "$app/wp-config.php")"
    expect_eq "$label: wp-content/ has the manifest's 775" 775 "$(mode_of "$app/wp-content")"
    check "$label: no work folder left" no_work_folders "$app"
}

site=$(new_site wp-ftp)
TESSALY_PASSWORD=$TESSALY_FTP_PASS run_install "$work/ftp.log" --target ftp --host "$TESSALY_FTP_HOST" \
    --user "$TESSALY_FTP_USER" --folder "$TESSALY_FTP_WEB_FOLDER/$site" "$installer"
check_wordpress FTP "$work/ftp.log" $? "$site"

site=$(new_site wp-sftp)
TESSALY_PASSWORD=$TESSALY_SFTP_PASS run_install "$work/sftp.log" --target sftp --host "$TESSALY_SFTP_HOST" \
    --port "$TESSALY_SFTP_PORT" --user "$TESSALY_SFTP_USER" --folder "$TESSALY_FTP_WEB_FOLDER/$site" \
    --trust-host-key "$TESSALY_SSH_HOSTKEY_FINGERPRINT" "$installer"
check_wordpress SFTP "$work/sftp.log" $? "$site"

site=$(new_site wp-local)
run_as_web "$work/local.log" --target local --folder "$TESSALY_WEB_ROOT/$site" \
    --web-address "http://$TESSALY_FTP_HOST/$site/" "$installer"
check_wordpress local "$work/local.log" $? "$site"

finish
