#!/usr/bin/env bash
# Whatever way an installation ends, its work folder with the helper scripts
# does not stay on the server: a refused upload, a permission error or broken
# data connections whose retries are declined end with the tidy; a run that
# was killed leaves its work folder, which the next run against the same
# target removes. The password comes through a file descriptor.
# Earlier work folders are told by their exact name and their content: a
# folder of the owner's whose name only starts alike, or one that holds
# something this program never puts there, stays; nothing is removed before
# the overwrite question. The configuration script's loader-test.php goes
# even when the application's own .htaccess keeps the web server out.
# Usage: cleanup_test.sh TESSALY_INSTALL TESSALY_PACK
. "$(dirname "$0")/lib.sh"

installer=$work/demo-setup
pack_demo "$installer" || { not_ok "pack the sample application"; finish; exit 1; }

# work_folders DIR: the installer's work folders below DIR, one a line.
work_folders() {
    find "$1" -name 'kdr-work-dir-*' 2>/dev/null
}

# install_on_fault_server LABEL ARGS...: onto the running fault server, the
# password through descriptor 3, no retries.
install_on_fault_server() {
    local label=$1
    shift
    run_install "$work/$label.log" --password-fd 3 --target ftp --host 127.0.0.5 --port "$FAULT_PORT" \
        --user tessaly --folder site --no-web-server --allow-plain-ftp --retries 0 --overwrite yes "$@" "$installer" \
        3<<<"tessaly-pass-1"
}

# fault | fault server options | what the user sees (in the output)
faults=(
    "refused upload|--refuse STOR:style.css:452|Insufficient storage space"
    "permission error|--refuse CHMOD:demo-notes:550|permissions"
    "dropped connections|--drop-after 200 --drop-match *.css|Retry?"
)
for row in "${faults[@]}"; do
    IFS='|' read -r label options shown <<<"$row"
    fault=$work/fault-${label// /-}
    # shellcheck disable=SC2086 # the options are words
    start_fault_server "$fault" $options || { not_ok "$label: start the fault server"; continue; }
    install_on_fault_server "${label// /-}"
    status=$?
    expect_eq "$label: the installation fails" 1 "$status"
    check "$label: the user is told ($shown)" grep -qF "$shown" "$work/${label// /-}.log"
    check "$label: a work folder was made" grep -q "kdr-work-dir-" "$fault/ftpd.log"
    leftover=$(work_folders "$fault/root")
    expect_eq "$label: no work folder is left" "" "$leftover"
    [ -z "$leftover" ] || show_log "$work/${label// /-}.log"
    stop_fault_server

    # The same target again, without the fault.
    start_fault_server "$fault" || { not_ok "$label: restart the fault server"; continue; }
    install_on_fault_server "${label// /-}-again"
    status=$?
    expect_eq "$label: the next run installs" 0 "$status"
    [ "$status" -eq 0 ] || show_log "$work/${label// /-}-again.log"
    expect_eq "$label: the next run leaves no work folder" "" "$(work_folders "$fault/root")"
    stop_fault_server
done

# A run killed during the upload leaves its work folder; the next run over
# real FTP and Apache removes it, and the installed application answers.
site=$(new_site crash)
target=$TESSALY_WEB_ROOT/$site
mkdir -p "$target"
chown "$TESSALY_WEB_USER:" "$target"
"$TESSALY_INSTALL" --progress lines --password-fd 3 --connections 1 --target ftp --host "$TESSALY_FTP_HOST" \
    --user "$TESSALY_FTP_USER" --folder "$TESSALY_FTP_WEB_FOLDER/$site" "$installer" \
    >"$work/crash.log" 2>&1 3<<<"$TESSALY_FTP_PASS" &
pid=$!
for _ in $(seq 1200); do
    [ -n "$(find "$target" -path '*/demo-notes/*' -name '*.css' 2>/dev/null)" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.02
done
kill -KILL "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
stale=$(work_folders "$target")
check "the killed run left its work folder" test -n "$stale"
check "with its key file" test -f "$stale/tessaly-key.php"
# Without its journal (as after a run killed before its upload began), the
# earlier work folder is a leftover; journal_test continues such runs.
rm -f "$XDG_STATE_HOME"/tessaly/journals/*.journal
run_install "$work/after-crash.log" --password-fd 3 --target ftp --host "$TESSALY_FTP_HOST" \
    --user "$TESSALY_FTP_USER" --folder "$TESSALY_FTP_WEB_FOLDER/$site" --overwrite yes "$installer" \
    3<<<"$TESSALY_FTP_PASS"
status=$?
expect_eq "the run after the crash installs" 0 "$status"
[ "$status" -eq 0 ] || show_log "$work/after-crash.log"
expect_eq "no work folder is left, the earlier one neither" "" "$(work_folders "$target")"
installation_log=$(sed -n 's/^.*Log: //p' "$work/after-crash.log" | tail -n 1)
check "the earlier run's work folder was named in the log" \
    grep -q "Removing the work folder of an earlier run: .*$(basename "$stale")" "$installation_log"
expect_eq "the application answers" 200 "$(http_status "$TESSALY_HTTP_URL/$site/demo-notes/")"

# Locally the same: a folder of an earlier run in the target goes.
local_site=$(new_site local)
local_target=$TESSALY_WEB_ROOT/$local_site
mkdir -p "$local_target/demo-notes/kdr-work-dir-000000000042/tmp"
echo '<?php return "x";' >"$local_target/demo-notes/kdr-work-dir-000000000042/tessaly-key.php"
chown -R "$TESSALY_WEB_USER:" "$local_target"
run_as_web "$work/local.log" --target local --folder "$local_target" --overwrite yes \
    --web-address "$TESSALY_HTTP_URL/$local_site/" "$installer"
status=$?
expect_eq "local: installs" 0 "$status"
[ "$status" -eq 0 ] || show_log "$work/local.log"
expect_eq "local: no work folder is left, the earlier one neither" "" "$(work_folders "$local_target")"

# Only exact names with nothing foreign in them, and only after the question:
# a folder of the owner's named alike, and a work folder that holds the
# owner's notes, stay whatever the answer.
local_site=$(new_site alike)
local_target=$TESSALY_WEB_ROOT/$local_site
mkdir -p "$local_target/demo-notes/kdr-work-directory-backups" "$local_target/demo-notes/kdr-work-dir-000000000043/tmp"
echo "the owner's backup" >"$local_target/demo-notes/kdr-work-directory-backups/site.tar"
echo "the owner's notes" >"$local_target/demo-notes/kdr-work-dir-000000000043/notes.txt"
chown -R "$TESSALY_WEB_USER:" "$local_target"
run_as_web "$work/alike-no.log" --target local --folder "$local_target" --overwrite no \
    --web-address "$TESSALY_HTTP_URL/$local_site/" "$installer"
expect_eq "alike, --overwrite no: not installed" 1 $?
check "alike, --overwrite no: the owner's folder stays" test -f "$local_target/demo-notes/kdr-work-directory-backups/site.tar"
check "alike, --overwrite no: nothing was installed" test ! -e "$local_target/demo-notes/index.php"
run_as_web "$work/alike-yes.log" --target local --folder "$local_target" --overwrite yes \
    --web-address "$TESSALY_HTTP_URL/$local_site/" "$installer"
status=$?
expect_eq "alike, --overwrite yes: installs" 0 "$status"
[ "$status" -eq 0 ] || show_log "$work/alike-yes.log"
check "alike: the owner's folder stays" test -f "$local_target/demo-notes/kdr-work-directory-backups/site.tar"
check "alike: a work folder with the owner's notes stays" \
    test -f "$local_target/demo-notes/kdr-work-dir-000000000043/notes.txt"
installation_log=$(sed -n 's/^.*Log: //p' "$work/alike-yes.log" | tail -n 1)
check "alike: the log says why it stays" grep -q "Leaving .*kdr-work-dir-000000000043: it holds notes.txt" \
    "$installation_log"

# The application's own .htaccess denies the web server everything once it
# is in place: the configuration script cannot delete its loader-test.php
# any more, the account does, and nothing of the work folder stays.
denied_stage=$work/denied-stage
rm -rf "$denied_stage"
cp -r "$work/demo-stage" "$denied_stage"
printf 'Require all denied\n' >"$denied_stage/demo-notes/.htaccess"
python3 - "$denied_stage/manifest.json" <<'PY'
import json, sys
m = json.load(open(sys.argv[1]))
m.pop("post_install_page", None)
json.dump(m, open(sys.argv[1], "w"))
PY
tar -C "$denied_stage" --owner=0 --group=0 -czf "$denied_stage/payload.tar.gz" demo-notes
"$TESSALY_PACK" --manifest "$denied_stage/manifest.json" --payload "$denied_stage/payload.tar.gz" \
    -o "$work/denied-setup" >/dev/null
site=$(new_site denied)
target=$TESSALY_WEB_ROOT/$site
mkdir -p "$target"
chown "$TESSALY_WEB_USER:" "$target"
run_install "$work/denied.log" --password-fd 3 --target ftp --host "$TESSALY_FTP_HOST" \
    --user "$TESSALY_FTP_USER" --folder "$TESSALY_FTP_WEB_FOLDER/$site" "$work/denied-setup" 3<<<"$TESSALY_FTP_PASS"
status=$?
expect_eq "denied: installs" 0 "$status"
[ "$status" -eq 0 ] || show_log "$work/denied.log"
expect_eq "denied: the web server refuses the application" 403 "$(http_status "$TESSALY_HTTP_URL/$site/demo-notes/")"
expect_eq "denied: no work folder, no loader-test.php is left" "" "$(work_folders "$target")"

finish
