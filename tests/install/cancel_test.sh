#!/usr/bin/env bash
# Ctrl-C during an upload stops it and removes what the installation had
# created, as the wizard's Cancel does: the server's folder is left as it was
# before, and the program ends with status 130.
# Usage: cancel_test.sh TESSALY_INSTALL TESSALY_PACK
. "$(dirname "$0")/lib.sh"

[ -d /usr/share/wordpress ] || skip_test "Debian's wordpress package is not installed"
installer=$work/wordpress-setup
pack_wordpress "$installer" || { not_ok "pack WordPress"; finish; exit 1; }

# tree_of DIR: every path with its type and size, sorted.
tree_of() {
    (cd "$1" && find . -printf '%y %s %p\n' | sort)
}

site=$(new_site cancel)
target=$TESSALY_WEB_ROOT/$site
mkdir -p "$target/old-site"
echo "there before" >"$target/old-site/index.html"
echo "there before" >"$target/notes.txt"
chown -R "$TESSALY_WEB_USER:" "$target"
tree_of "$target" >"$work/before.txt"

TESSALY_PASSWORD=$TESSALY_FTP_PASS "$TESSALY_INSTALL" --progress lines --connections 2 --target ftp \
    --host "$TESSALY_FTP_HOST" --user "$TESSALY_FTP_USER" --folder "$TESSALY_FTP_WEB_FOLDER/$site" \
    "$installer" >"$work/cancel.log" 2>&1 &
pid=$!
# Interrupt once the upload has put a good part of the tree on the server.
uploading=0
for _ in $(seq 1200); do
    if [ "$(find "$target/wordpress" -type f 2>/dev/null | head -n 200 | wc -l)" -ge 200 ]; then
        uploading=1
        break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
done
check "the upload was under way" test "$uploading" -eq 1
kill -INT "$pid"
wait "$pid"
status=$?
expect_eq "exit status after Ctrl-C" 130 "$status"
[ "$status" -eq 130 ] || show_log "$work/cancel.log"
check "the interruption is reported" grep -q "Interrupted: stopping" "$work/cancel.log"
tree_of "$target" >"$work/after.txt"
check "the server's folder is as it was before" diff -u "$work/before.txt" "$work/after.txt"
check "the files that were there are untouched" grep -q "there before" "$target/old-site/index.html"

finish
