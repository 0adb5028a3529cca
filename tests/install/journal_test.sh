#!/usr/bin/env bash
# The install journal after a crash: a run of WordPress killed (SIGKILL) in
# the middle of its FTP or SFTP upload leaves its journal; the next run of
# the same installation either continues it (the tree then equals the
# package byte for byte, no work folder is left, the journal is gone) or
# rolls it back (the folder is as it was before). Without --earlier-run and
# without a terminal the next run changes nothing and names the option. A
# rollback with nothing to roll back says so, and a journal folder that is
# not the user's stops the run before anything changes.
# Usage: journal_test.sh TESSALY_INSTALL TESSALY_PACK
. "$(dirname "$0")/lib.sh"

[ -d /usr/share/wordpress ] || skip_test "Debian's wordpress package is not installed"
installer=$work/wordpress-setup
pack_wordpress "$installer" || { not_ok "pack WordPress"; finish; exit 1; }
stage=$work/wordpress-stage/wordpress
journal_folder=$XDG_STATE_HOME/tessaly/journals

journals() {
    find "$journal_folder" -name '*.journal' 2>/dev/null
}

# snapshot DIR NAME: every entry below DIR with its kind and, for files, its
# content digest, into $work/NAME; prints the digest of that list.
snapshot() {
    (cd "$1" && find . -mindepth 1 -printf '%y %p\n' | sort && find . -type f -exec sha256sum {} + | sort) \
        >"$work/$2"
    sha256sum <"$work/$2" | cut -d' ' -f1
}

# settle DIR: the server's side of a killed connection may still be writing
# what it had received; waits until DIR stays the same for half a second.
settle() {
    local last now
    last=$(snapshot "$1" settle)
    for _ in $(seq 20); do
        sleep 0.5
        now=$(snapshot "$1" settle)
        [ "$now" = "$last" ] && return
        last=$now
    done
}

# install_command PROTOCOL SITE: the command line (in "command") that puts
# WordPress into SITE over PROTOCOL, the password through descriptor 3; no
# web server is needed for what is tested here.
install_command() {
    local port=$TESSALY_FTP_PORT
    [ "$1" = sftp ] && port=$TESSALY_SFTP_PORT
    command=("$TESSALY_INSTALL" --progress lines --password-fd 3 --target "$1" --host "$TESSALY_FTP_HOST"
        --port "$port" --user "$TESSALY_FTP_USER" --folder "$TESSALY_FTP_WEB_FOLDER/$2"
        --trust-host-key "$TESSALY_SSH_HOSTKEY_FINGERPRINT" --no-web-server --overwrite yes)
}

# install PROTOCOL SITE LOG ARGS...
install() {
    install_command "$1" "$2"
    local log=$3
    shift 3
    "${command[@]}" "$@" "$installer" >"$log" 2>&1 3<<<"$TESSALY_FTP_PASS"
}

# killed_run PROTOCOL SITE: started in the background and killed once a few
# hundred of WordPress's files are on the server.
killed_run() {
    local protocol=$1 site=$2
    local app=$TESSALY_WEB_ROOT/$site/wordpress
    install_command "$protocol" "$site"
    # A simple command: the process killed is the installer itself.
    "${command[@]}" "$installer" >"$work/$site-killed.log" 2>&1 3<<<"$TESSALY_FTP_PASS" &
    local pid=$!
    for _ in $(seq 3000); do
        [ "$(find "$app" -type f 2>/dev/null | head -n 400 | wc -l)" -ge 400 ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.02
    done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    settle "$TESSALY_WEB_ROOT/$site"
    local files
    files=$(find "$app" -type f 2>/dev/null | wc -l)
    check "$protocol: killed half-way ($files files there)" test "$files" -ge 400 -a "$files" -lt 2545
    check "$protocol: the killed run left its journal" test -n "$(journals)"
}

for protocol in ftp sftp; do
    # Continue.
    site=$(new_site "journal-$protocol-continue")
    mkdir -p "$TESSALY_WEB_ROOT/$site"
    chown "$TESSALY_WEB_USER:" "$TESSALY_WEB_ROOT/$site"
    killed_run "$protocol" "$site"
    app=$TESSALY_WEB_ROOT/$site/wordpress
    work_folder=$(find "$app" -maxdepth 1 -name 'kdr-work-dir-*' | head -n 1)
    # The first file the killed run finished: continuing does not send it again.
    first_done=$(awk '/^add / && $3 == 1 { path[$2] = $5 } /^done / && ($2 in path) { print path[$2]; exit }' \
        $(journals))

    before=$(snapshot "$TESSALY_WEB_ROOT/$site" "$site.before")
    install "$protocol" "$site" "$work/$site-asked.log" </dev/null
    status=$?
    expect_eq "$protocol: without --earlier-run the run stops" 1 "$status"
    check "$protocol: and names the option" grep -qF -- "--earlier-run continue" "$work/$site-asked.log"
    expect_eq "$protocol: nothing changed meanwhile" "$before" "$(snapshot "$TESSALY_WEB_ROOT/$site" "$site.after")"

    install "$protocol" "$site" "$work/$site-continue.log" --earlier-run continue
    status=$?
    expect_eq "$protocol: continue installs" 0 "$status"
    [ "$status" -eq 0 ] || show_log "$work/$site-continue.log"
    check "$protocol: continue: the tree equals the package" same_tree "$stage" "$app"
    check "$protocol: continue: no work folder left" no_work_folders "$app"
    expect_eq "$protocol: continue: the journal is gone" "" "$(journals)"
    log=$(sed -n 's/^.*Log: //p' "$work/$site-continue.log" | tail -n 1)
    check "$protocol: continue: the earlier work folder was taken over" \
        grep -q "Continuing the earlier installation in $(basename "$work_folder")" "$log"
    check "$protocol: continue: a file the killed run finished was known" test -n "$first_done"
    check "$protocol: continue: it was not sent again ($first_done)" \
        bash -c "! grep -qxF '$first_done' <(sed 's/^\[[^]]*\] //' '$log')"

    # Roll back: the folder holds something of its own before.
    site=$(new_site "journal-$protocol-rollback")
    mkdir -p "$TESSALY_WEB_ROOT/$site/keep"
    echo "the site's own page" >"$TESSALY_WEB_ROOT/$site/keep/index.html"
    chown -R "$TESSALY_WEB_USER:" "$TESSALY_WEB_ROOT/$site"
    before=$(snapshot "$TESSALY_WEB_ROOT/$site" "$site.before")
    killed_run "$protocol" "$site"
    install "$protocol" "$site" "$work/$site-rollback.log" --earlier-run rollback
    status=$?
    expect_eq "$protocol: rollback ends well" 0 "$status"
    [ "$status" -eq 0 ] || show_log "$work/$site-rollback.log"
    after=$(snapshot "$TESSALY_WEB_ROOT/$site" "$site.after")
    expect_eq "$protocol: rollback: the folder is as before" "$before" "$after"
    [ "$before" = "$after" ] || diff "$work/$site.before" "$work/$site.after" | head -n 20 >&2
    expect_eq "$protocol: rollback: the journal is gone" "" "$(journals)"
done

# Nothing to roll back: said so, and nothing changes.
site=$(new_site "journal-nothing")
mkdir -p "$TESSALY_WEB_ROOT/$site/keep"
echo "the site's own page" >"$TESSALY_WEB_ROOT/$site/keep/index.html"
chown -R "$TESSALY_WEB_USER:" "$TESSALY_WEB_ROOT/$site"
before=$(snapshot "$TESSALY_WEB_ROOT/$site" "$site.before")
install ftp "$site" "$work/$site.log" --earlier-run rollback
expect_eq "nothing to roll back: exit 0" 0 $?
check "nothing to roll back: said so" grep -q "nothing to roll back" "$work/$site.log"
expect_eq "nothing to roll back: nothing changed" "$before" "$(snapshot "$TESSALY_WEB_ROOT/$site" "$site.after")"

# A journal folder of another user: the run stops before its first change.
site=$(new_site "journal-foreign")
mkdir -p "$TESSALY_WEB_ROOT/$site"
chown "$TESSALY_WEB_USER:" "$TESSALY_WEB_ROOT/$site"
foreign=$work/foreign-state
mkdir -p "$foreign/tessaly/journals"
chown -R "$TESSALY_WEB_USER:" "$foreign"
XDG_STATE_HOME=$foreign install ftp "$site" "$work/$site.log"
expect_eq "foreign journal folder: the run stops" 1 $?
check "foreign journal folder: it says why" grep -q "belongs to another user" "$work/$site.log"
expect_eq "foreign journal folder: nothing was changed" "" "$(find "$TESSALY_WEB_ROOT/$site" -mindepth 1)"

finish
