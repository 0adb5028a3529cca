#!/usr/bin/env bash
# A package with encoded files: tessaly-install provisions the loader from
# the maker's download site (the stack's double, over https with its test
# CA) into the package's "quarvel" folder, which stays after the tidy while
# the work folder goes, and points the user to the Loader Wizard page.
# Usage: loader_test.sh TESSALY_INSTALL TESSALY_PACK
. "$(dirname "$0")/lib.sh"

installer=$work/encoded-setup
# The loader comes through this program (server to client to server): the
# server-to-server way would need the stack's CA on the web server's side.
pack_demo "$installer" '{"encoded_files": true, "relay_loaders": true}' ||
    { not_ok "pack the sample application"; finish; exit 1; }
mkdir -p "$XDG_CONFIG_HOME/tessaly"
printf 'download_host = 127.0.0.3\ndownload_host_fallback = 127.0.0.3\n' >"$XDG_CONFIG_HOME/tessaly/maker-sites.conf"
cp "$TESSALY_TEST_CA" "$XDG_CONFIG_HOME/tessaly/maker-ca.pem"

site=$(new_site loader)
TESSALY_PASSWORD=$TESSALY_FTP_PASS run_install "$work/loader.log" --target ftp --host "$TESSALY_FTP_HOST" \
    --user "$TESSALY_FTP_USER" --folder "$TESSALY_FTP_WEB_FOLDER/$site" "$installer"
status=$?
expect_eq "exit status" 0 "$status"
[ "$status" -eq 0 ] || show_log "$work/loader.log"
app=$TESSALY_WEB_ROOT/$site/demo-notes
check "the loader folder is there" test -d "$app/quarvel"
check "it holds the Loader Wizard" test -f "$app/quarvel/loader-wizard.php"
check "the work folder is gone" no_work_folders "$app"
check "the application answers" bash -c "curl -s 'http://$TESSALY_FTP_HOST/$site/demo-notes/' | grep -q '<h1>Demo Notes</h1>'"
check "the Loader Wizard page is offered" \
    grep -q "Open in a browser: http://$TESSALY_FTP_HOST/$site/demo-notes/quarvel/loader-wizard.php" "$work/loader.log"

finish
