#!/usr/bin/env bash
# The user's web server over HTTPS in whole runs of tessaly-install: its
# certificate (self-signed) pinned in the trust file lets the installation
# through without a question; another pin for the server is refused without
# a question, even with --trust-certificate yes, naming the server and the
# trust file, which stays as it was.
# Usage: https_pin_test.sh TESSALY_INSTALL TESSALY_PACK
. "$(dirname "$0")/lib.sh"

[ -r "${TESSALY_HTTPS_CERT:-}" ] || skip_test "the stack's web server offers no HTTPS"

installer=$work/demo-setup
pack_demo "$installer" || { not_ok "pack the sample application"; finish; exit 1; }
pins=$XDG_CONFIG_HOME/tessaly/trusted_hosts
web_host=${TESSALY_HTTPS_URL#https://}
ftp_pins=$(cat "$pins")
site_pin=$(python3 - "$TESSALY_HTTPS_CERT" <<'PY'
import base64, hashlib, subprocess, sys
der = subprocess.run(["openssl", "x509", "-in", sys.argv[1], "-pubkey", "-noout"], capture_output=True,
                     check=True).stdout
key = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "DER"], input=der, capture_output=True,
                     check=True).stdout
print("sha256//" + base64.b64encode(hashlib.sha256(key).digest()).decode())
PY
)

# https_install LOG SITE ARGS...: the sample application over FTP, served at the HTTPS address.
https_install() {
    local log=$1 site=$2
    shift 2
    TESSALY_PASSWORD=$TESSALY_FTP_PASS run_install "$log" --target ftp --host "$TESSALY_FTP_HOST" \
        --port "$TESSALY_FTP_PORT" --user "$TESSALY_FTP_USER" --folder "$TESSALY_FTP_WEB_FOLDER/$site" \
        --web-address "$TESSALY_HTTPS_URL/$site/" "$@" "$installer"
}

# Pinned: installed without a question.
printf '%s\n%s\n' "$ftp_pins" "$web_host $site_pin" >"$pins"
site=$(new_site https-pinned)
https_install "$work/pinned.log" "$site" </dev/null
status=$?
expect_eq "pinned: exit status" 0 "$status"
[ "$status" -eq 0 ] || show_log "$work/pinned.log"
expect_eq "pinned: no question" 0 "$(grep -c "shows a certificate that does not verify" "$work/pinned.log")"
check "pinned: the application answers" test "$(http_status "$TESSALY_HTTP_URL/$site/demo-notes/")" = 200

# Changed: refused without a question, whatever the answer would be.
other="$web_host sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="
printf '%s\n%s\n' "$ftp_pins" "$other" >"$pins"
before=$(cat "$pins")
site=$(new_site https-changed)
https_install "$work/changed.log" "$site" --trust-certificate yes
expect_eq "changed: exit status" 1 $?
expect_eq "changed: no question" 0 "$(grep -c "shows a certificate that does not verify" "$work/changed.log")"
check "changed: the reason names the server" \
    grep -qF "The certificate of the web server $web_host has changed since it was trusted" "$work/changed.log"
check "changed: ... and the trust file's line to remove" \
    grep -qF "remove the server's line from $pins" "$work/changed.log"
expect_eq "changed: the trust file stays" "$before" "$(cat "$pins")"
check "changed: no work folder left" no_work_folders "$TESSALY_WEB_ROOT/$site"

finish
