#!/usr/bin/env bash
# Installing over another installation: the package's files take the place of
# files of the same name, every other file stays, and an installation that is
# cancelled half-way puts every replaced file back byte for byte.
# Usage: replace_test.sh TESSALY_INSTALL TESSALY_PACK
. "$(dirname "$0")/lib.sh"

[ -d /usr/share/wordpress ] || skip_test "Debian's wordpress package is not installed"
installer=$work/wordpress-setup
pack_wordpress "$installer" || { not_ok "pack WordPress"; finish; exit 1; }
package=$work/wordpress-stage/wordpress

# snapshot DIR: every item with its type, mode and, for files, its content.
snapshot() {
    (cd "$1" && find . -printf '%y %m %p\n' | sort &&
        find . -type f -print0 | sort -z | xargs -0 -r sha256sum)
}

# old_site TARGET: an earlier, different installation in TARGET/wordpress:
# the same tree with changed files, and files the package does not have.
old_site() {
    mkdir -p "$1"
    cp -a "$package" "$1/wordpress"
    for file in "$1"/wordpress/wp-admin/*.php "$1"/wordpress/wp-includes/*.php; do
        echo "/* the earlier installation's own */" >>"$file"
    done
    chmod 600 "$1/wordpress/wp-admin/index.php"
    echo "a note of the site's owner" >"$1/wordpress/owner-notes.txt"
    mkdir -p "$1/wordpress/wp-content/plugins/owners-plugin"
    echo "<?php // the owner's plugin" >"$1/wordpress/wp-content/plugins/owners-plugin/plugin.php"
    chown -R "$TESSALY_WEB_USER:" "$1"
}

# install TARGET_KIND SITE LOG: tessaly-install over the site, answering the
# replace question with yes; runs in the background, its pid in $pid.
install() {
    case $1 in
    ftp)
        TESSALY_PASSWORD=$TESSALY_FTP_PASS run_install "$3" --overwrite yes --connections 3 --target ftp \
            --host "$TESSALY_FTP_HOST" --user "$TESSALY_FTP_USER" --folder "$TESSALY_FTP_WEB_FOLDER/$2" \
            "$installer" &
        ;;
    sftp)
        TESSALY_PASSWORD=$TESSALY_SFTP_PASS run_install "$3" --overwrite yes --connections 3 --target sftp \
            --host "$TESSALY_SFTP_HOST" --port "$TESSALY_SFTP_PORT" --user "$TESSALY_SFTP_USER" \
            --folder "$TESSALY_FTP_WEB_FOLDER/$2" --trust-host-key "$TESSALY_SSH_HOSTKEY_FINGERPRINT" \
            "$installer" &
        ;;
    local)
        run_as_web "$3" --overwrite yes --target local --folder "$TESSALY_WEB_ROOT/$2" \
            --web-address "http://$TESSALY_FTP_HOST/$2/" "$installer" &
        ;;
    esac
    pid=$!
}

kept_count() {
    find "$1"/wordpress/kdr-work-dir-*/kept -type f -name '*.old' 2>/dev/null | wc -l
}

for kind in ${REPLACE_TEST_KINDS:-ftp sftp local}; do
    # Cancelled once the upload has replaced a good part of the old files.
    site=$(new_site "replace-cancel-$kind")
    target=$TESSALY_WEB_ROOT/$site
    old_site "$target"
    snapshot "$target" >"$work/before.txt"
    install "$kind" "$site" "$work/cancel.log"
    replacing=0
    for _ in $(seq 1200); do
        if [ "$(kept_count "$target")" -ge 40 ]; then
            replacing=1
            break
        fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    # Held where it stands while the web server is asked: a local copy would
    # otherwise finish meanwhile.
    pkill -STOP -f "^$TESSALY_INSTALL .*$site"
    check "$kind: the upload was replacing files" test "$replacing" -eq 1
    # What waits in the private folder is never served, not as source either.
    waiting=$(find "$target"/wordpress/kdr-work-dir-*/kept -type f -name '*.old' 2>/dev/null | head -n 1)
    if [ -n "$waiting" ]; then
        status_of_kept=$(http_status "$TESSALY_HTTP_URL/${waiting#"$TESSALY_WEB_ROOT"/}")
        check "$kind: a kept file is not served ($status_of_kept)" test "$status_of_kept" -ne 200
    fi
    # The program itself, not the shell or runuser around it, as a terminal's
    # Ctrl-C would.
    pkill -INT -f "^$TESSALY_INSTALL .*$site"
    # runuser stops itself when its child stops: both go on.
    pkill -CONT -f -- "$site"
    wait "$pid"
    status=$?
    expect_eq "$kind: exit status after Ctrl-C" 130 "$status"
    snapshot "$target" >"$work/after.txt"
    if ! check "$kind: every file is back as it was, byte for byte" diff -u "$work/before.txt" "$work/after.txt"; then
        diff -u "$work/before.txt" "$work/after.txt" | head -n 20 >&2
        show_log "$work/cancel.log"
    fi

    # Finished: the package's files in place, the owner's files still there.
    site=$(new_site "replace-$kind")
    target=$TESSALY_WEB_ROOT/$site
    old_site "$target"
    install "$kind" "$site" "$work/replace.log"
    wait "$pid"
    status=$?
    expect_eq "$kind: exit status" 0 "$status"
    [ "$status" -eq 0 ] || show_log "$work/replace.log"
    diff -r "$package" "$target/wordpress" >"$work/diff.txt"
    check "$kind: only the owner's own files differ from the package" \
        test "$(grep -cv "^Only in $target/wordpress" "$work/diff.txt")" -eq 0
    check "$kind: the owner's files stay" grep -q "a note of the site's owner" "$target/wordpress/owner-notes.txt"
    check "$kind: the owner's plugin stays" test -f "$target/wordpress/wp-content/plugins/owners-plugin/plugin.php"
    check "$kind: no work folder, no temporary file" \
        test -z "$(find "$target" -name 'kdr-work-dir-*' -o -name '.tessaly-new-*' -o -name '.tessaly-part-*')"
    expect_eq "$kind: a replaced file gets the package's mode" "$(mode_of "$package/wp-admin/index.php")" \
        "$(mode_of "$target/wordpress/wp-admin/index.php")"
done

finish
