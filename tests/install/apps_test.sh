#!/usr/bin/env bash
# Real PHP applications from Debian's packages (Adminer, DokuWiki), their
# links resolved into a tree, packed by tessaly-pack as tar.gz and as ZIP and
# installed by tessaly-install into a local folder, over FTP and over SFTP:
# the tree arrives byte for byte (dot files, empty folders, names longer
# than 100 characters), every mode is the packed one, the manifest's modes
# are set, the front page is served with its PHP run, and no helper file is
# left behind.
# Usage: apps_test.sh TESSALY_INSTALL TESSALY_PACK
. "$(dirname "$0")/lib.sh"

[ -d /usr/share/adminer ] || skip_test "Debian's adminer package is not installed"
[ -d /usr/share/dokuwiki ] || skip_test "Debian's dokuwiki package is not installed"

# Two names alike for their first 110 characters.
add_long_names() {
    local folder=$1/long-names
    local stem
    stem=$(printf 'n%.0s' $(seq 110))
    mkdir -p "$folder"
    echo one >"$folder/$stem-one.txt"
    echo two >"$folder/$stem-two.txt"
}

# apply_modes APP JSON: the manifest's modes in the staged tree, so that the
# packed modes and the manifest's agree.
apply_modes() {
    python3 - "$1" "$2" <<'PY'
import json, os, sys
for path, mode in json.loads(sys.argv[2]).items():
    os.chmod(os.path.join(sys.argv[1], path.rstrip("/")), int(mode, 8))
PY
}

stage_adminer() {
    local app=$work/stage/adminer
    tar -C /usr/share -chf - adminer 2>/dev/null | tar -C "$work/stage" -xf - || return 1
    add_long_names "$app"
    mkdir -p "$app/cache"
    echo "deny from all" >"$app/cache/.htaccess"
    mkdir -p "$app/uploads/empty"
}

# DokuWiki keeps its configuration in /etc/dokuwiki and its data in
# /var/lib/dokuwiki; the packed copy carries both and looks for them in
# its own folder.
stage_dokuwiki() {
    local app=$work/stage/dokuwiki
    tar -C /usr/share -chf - dokuwiki 2>/dev/null | tar -C "$work/stage" -xf - || return 1
    rm -rf "$app/conf"
    mkdir -p "$app/conf"
    tar -C /etc/dokuwiki -chf - . 2>/dev/null | tar -C "$app/conf" -xf - || return 1
    rm -f "$app/conf/apache.conf" "$app/conf/lighttpd.conf"
    rm -rf "$app/data"
    cp -r /var/lib/dokuwiki/data "$app/data" || return 1
    printf '<?php\n' >"$app/inc/preload.php"
    printf "<?php\n\$conf['title'] = 'Tessaly DokuWiki';\n\$conf['savedir'] = './data';\n\$conf['useacl'] = 0;\n" \
        >"$app/conf/local.php"
    add_long_names "$app"
}

# The application's entries with their modes, file contents by digest.
tree_listing() {
    (cd "$1" && find . -printf '%y %m %p\n' | sort && find . -type f -print0 | sort -z | xargs -0 md5sum)
}

same_listing() {
    diff <(tree_listing "$1") <(tree_listing "$2") >"$work/listing.diff"
}

no_helper_files() {
    [ -z "$(find "$1" \( -name 'kdr-work-dir-*' -o -name 'ping.php' -o -name 'config-test.php' \
        -o -name 'encoded-test-*.php' -o -name 'unpack.php' \) 2>/dev/null)" ]
}

# check_app LABEL APP LOG STATUS SITE FRONT_PAGE MARKER MODES_JSON
check_app() {
    local label=$1 app=$2 log=$3 status=$4 site=$5 page=$6 marker=$7 modes=$8
    local installed=$TESSALY_WEB_ROOT/$site/$app
    expect_eq "$label: exit status" 0 "$status" || true
    [ "$status" -eq 0 ] || show_log "$log"
    if same_listing "$work/stage/$app" "$installed"; then
        ok "$label: the tree arrived byte for byte with its modes"
    else
        not_ok "$label: the tree differs"
        head -n 20 "$work/listing.diff" >&2
    fi
    local path mode
    while read -r path mode; do
        expect_eq "$label: $path has the manifest's $mode" "$mode" "$(mode_of "$installed/$path")"
    done < <(python3 -c 'import json,sys; [print(k, v) for k, v in json.loads(sys.argv[1]).items()]' "$modes")
    local body
    body=$(curl -s "http://$TESSALY_FTP_HOST/$site/$app/$page")
    check "$label: $page is served with its PHP run" \
        bash -c 'grep -q "$1" <<<"$2" && ! grep -q "<?php" <<<"$2"' _ "$marker" "$body"
    check "$label: no helper file left" no_helper_files "$TESSALY_WEB_ROOT/$site"
}

mkdir -p "$work/stage"
stage_adminer || { not_ok "stage Adminer"; finish; exit 1; }
stage_dokuwiki || { not_ok "stage DokuWiki"; finish; exit 1; }

declare -A modes front marker
modes[adminer]='{"adminer.php": "640", "designs/": "750", "cache/": "770"}'
front[adminer]=adminer.php
marker[adminer]='Login - Adminer'
modes[dokuwiki]='{"data/": "770", "conf/local.php": "640"}'
front[dokuwiki]=doku.php
marker[dokuwiki]='Tessaly DokuWiki'

for app in adminer dokuwiki; do
    apply_modes "$work/stage/$app" "${modes[$app]}"
    cat >"$work/$app.manifest.json" <<JSON
{"product_name": "$app", "product_version": "1", "package_id": 3001, "package_folder": "$app",
 "launch_page": "${front[$app]}", "flags": {"local_installation_allowed": true, "folder_name_may_change": true},
 "permissions": ${modes[$app]}}
JSON
    for format in tgz zip; do
        installer=$work/$app-$format-setup
        zip_option=()
        [ "$format" = zip ] && zip_option=(--zip)
        if ! "$TESSALY_PACK" --manifest "$work/$app.manifest.json" --app "$work/stage/$app" "${zip_option[@]}" \
            -o "$installer" >"$work/pack.log" 2>&1; then
            not_ok "$app $format: pack"
            cat "$work/pack.log" >&2
            continue
        fi
        chmod 755 "$installer"

        site=$(new_site "$app-$format-local")
        run_as_web "$work/local.log" --target local --folder "$TESSALY_WEB_ROOT/$site" \
            --web-address "http://$TESSALY_FTP_HOST/$site/" "$installer"
        check_app "$app $format local" "$app" "$work/local.log" $? "$site" "${front[$app]}" "${marker[$app]}" \
            "${modes[$app]}"

        site=$(new_site "$app-$format-ftp")
        TESSALY_PASSWORD=$TESSALY_FTP_PASS run_install "$work/ftp.log" --target ftp --host "$TESSALY_FTP_HOST" \
            --user "$TESSALY_FTP_USER" --folder "$TESSALY_FTP_WEB_FOLDER/$site" "$installer"
        check_app "$app $format FTP" "$app" "$work/ftp.log" $? "$site" "${front[$app]}" "${marker[$app]}" \
            "${modes[$app]}"

        site=$(new_site "$app-$format-sftp")
        TESSALY_PASSWORD=$TESSALY_SFTP_PASS run_install "$work/sftp.log" --target sftp \
            --host "$TESSALY_SFTP_HOST" --port "$TESSALY_SFTP_PORT" --user "$TESSALY_SFTP_USER" \
            --folder "$TESSALY_FTP_WEB_FOLDER/$site" --trust-host-key "$TESSALY_SSH_HOSTKEY_FINGERPRINT" "$installer"
        check_app "$app $format SFTP" "$app" "$work/sftp.log" $? "$site" "${front[$app]}" "${marker[$app]}" \
            "${modes[$app]}"
    done
done

finish
