#!/usr/bin/env bash
# Smoke test of the running hosting stack: what the transfer layer and the web address search will
# do against it, done with the curl command-line tool. A PHP file uploaded over FTP (passive and
# active) and SFTP (host key checked) must run over HTTP; the FTP server's log must show the
# uploads; the fault server must refuse a third connection when limited to two.
# Exits 77 (skipped) when no stack runs: start one with tests/hosting/hostingctl start.
set -uo pipefail

hosting_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$hosting_dir/testlib.sh"

env_file=${TESSALY_HOSTING_ENV:-/tmp/tessaly-hosting.env}
[ -f "$env_file" ] || skip_test "no hosting stack running ($env_file is missing; run tests/hosting/hostingctl start)"
# shellcheck source=/dev/null # written by hostingctl start
. "$env_file"
for var in TESSALY_FTP_HOST TESSALY_NETRC TESSALY_WEB_ROOT TESSALY_HTTP_URL TESSALY_SSH_CLIENT_HOME; do
    [ -n "${!var:-}" ] || {
        echo "$env_file lacks $var"
        exit 1
    }
done
[ -d "$TESSALY_WEB_ROOT" ] || {
    echo "$env_file names a stack whose folder is gone ($TESSALY_WEB_ROOT); restart it with hostingctl start"
    exit 1
}

work=$(mktemp -d)
token="smoke-$$-$RANDOM"
ftp="ftp://$TESSALY_FTP_HOST:$TESSALY_FTP_PORT"
sftp="sftp://$TESSALY_SFTP_HOST:$TESSALY_SFTP_PORT"
curl_ftp=(curl -sS --max-time 30 --netrc-file "$TESSALY_NETRC")

cleanup() {
    stop_fault_server
    # Over FTP, as a test without root rights would have to.
    "${curl_ftp[@]}" -o /dev/null "$ftp/public_html/" \
        -Q "-DELE $token-pasv.php" -Q "-DELE $token-env.php" -Q "-DELE $token-active.php" -Q "-DELE $token-sftp.php" \
        -Q "-DELE $token-dir/.htaccess" -Q "-DELE $token-dir/secret.txt" -Q "-RMD $token-dir" 2>/dev/null
    # Whatever a failed step left (QUOTE stops at the first failing command): one at a time.
    local name
    for name in "$token-pasv.php" "$token-env.php" "$token-active.php" "$token-sftp.php" "$token-dir/.htaccess" "$token-dir/secret.txt"; do
        "${curl_ftp[@]}" -o /dev/null "$ftp/public_html/" -Q "-DELE $name" 2>/dev/null
    done
    "${curl_ftp[@]}" -o /dev/null "$ftp/public_html/" -Q "-RMD $token-dir" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

printf '<?php echo "%s-" . (6 * 7) . "-" . basename(__FILE__);\n' "$token" >"$work/page.php"

# expect_page NAME: the page uploaded as NAME runs under PHP on the account's web site.
expect_page() {
    local body
    body=$(curl -sS --max-time 10 "$TESSALY_HTTP_URL/$1" 2>&1)
    expect_eq "$2" "$token-42-$1" "$body"
}

# vsftpd logs "[pid N] ... FTP command: Client "...", "STOR name""; prints the session pids that stored NAME.
stored_by() {
    grep -F "\"STOR $1\"" "$TESSALY_FTP_LOG" | sed -n 's/.*\[pid \([0-9]*\)\].*/\1/p'
}

# --- FTP, passive mode
"${curl_ftp[@]}" -T "$work/page.php" "$ftp/public_html/$token-pasv.php"
check "FTP passive upload" [ $? -eq 0 ]
expect_page "$token-pasv.php" "PHP runs the file uploaded over passive FTP"

# --- the PHP set-up a shared host offers
cat >"$work/env.php" <<'PHP'
<?php
printf("user=%s zlib=%d zip=%d url_fopen=%d uploads=%d",
    get_current_user(), extension_loaded("zlib"), class_exists("ZipArchive"),
    (bool)ini_get("allow_url_fopen"), (bool)ini_get("file_uploads"));
PHP
"${curl_ftp[@]}" -T "$work/env.php" "$ftp/public_html/$token-env.php"
body=$(curl -sS --max-time 10 "$TESSALY_HTTP_URL/$token-env.php" 2>&1)
expect_eq "PHP runs as the account's user with zlib, zip, URL opening and uploads" \
    "user=$TESSALY_WEB_USER zlib=1 zip=1 url_fopen=1 uploads=1" "$body"

# --- FTP, active mode: the server connects back (from port 20)
"${curl_ftp[@]}" --ftp-port - -T "$work/page.php" "$ftp/public_html/$token-active.php"
check "FTP active upload" [ $? -eq 0 ]
expect_page "$token-active.php" "PHP runs the file uploaded over active FTP"

# --- what the FTP server saw
check "the FTP log shows the passive STOR" [ -n "$(stored_by "$token-pasv.php")" ]
active_pid=$(stored_by "$token-active.php" | head -n1)
check "the FTP log shows the active STOR" [ -n "$active_pid" ]
check "the active session sent EPRT or PORT" \
    grep -qE "\[pid $active_pid\].*FTP command: .*\"(EPRT|PORT) " "$TESSALY_FTP_LOG"
check "the FTP log masks the password" bash -c "! grep -qF -- \"$TESSALY_FTP_PASS\" \"$TESSALY_FTP_LOG\""

# --- SFTP, with the host key checked against the stack's known_hosts
HOME=$TESSALY_SSH_CLIENT_HOME "${curl_ftp[@]}" -T "$work/page.php" "$sftp/~/public_html/$token-sftp.php"
check "SFTP upload with the known host key" [ $? -eq 0 ]
expect_page "$token-sftp.php" "PHP runs the file uploaded over SFTP"

mkdir -p "$work/otherhome/.ssh"
ssh-keygen -q -t ed25519 -N '' -f "$work/otherkey"
echo "[$TESSALY_SFTP_HOST]:$TESSALY_SFTP_PORT $(cut -d' ' -f1,2 "$work/otherkey.pub")" >"$work/otherhome/.ssh/known_hosts"
HOME=$work/otherhome "${curl_ftp[@]}" -T "$work/page.php" "$sftp/~/public_html/$token-wrongkey.php" 2>/dev/null
expect_eq "SFTP refuses a host whose key differs from known_hosts (curl 60)" 60 $?
check "nothing was stored through the refused SFTP session" [ ! -e "$TESSALY_WEB_ROOT/$token-wrongkey.php" ]

# --- HTTPS on the account's site: self-signed, refused unless trusted explicitly
curl -sS --max-time 10 -o /dev/null "$TESSALY_HTTPS_URL/$token-pasv.php" 2>/dev/null
expect_eq "HTTPS with the self-signed certificate fails verification (curl 60)" 60 $?
body=$(curl -sS --max-time 10 --cacert "$TESSALY_HTTPS_CERT" "$TESSALY_HTTPS_URL/$token-pasv.php")
expect_eq "HTTPS answers when its certificate is trusted" "$token-42-$token-pasv.php" "$body"

# --- .htaccess is honoured (AllowOverride All)
printf 'Require all denied\n' >"$work/htaccess"
echo secret >"$work/secret.txt"
"${curl_ftp[@]}" --ftp-create-dirs -T "$work/secret.txt" "$ftp/public_html/$token-dir/secret.txt" &&
    "${curl_ftp[@]}" -T "$work/htaccess" "$ftp/public_html/$token-dir/.htaccess"
check "FTP creates a folder and a dot file" [ $? -eq 0 ]
code=$(curl -s --max-time 10 -o /dev/null -w '%{http_code}' "$TESSALY_HTTP_URL/$token-dir/secret.txt")
expect_eq ".htaccess in an uploaded folder takes effect" 403 "$code"

# --- the doubles' sites
for url in "$TESSALY_DOWNLOAD_URL" "$TESSALY_REPORT_URL"; do
    code=$(curl -s --max-time 10 -o /dev/null -w '%{http_code}' "$url/README.txt")
    expect_eq "$url serves its folder" 200 "$code"
done
for url in "$TESSALY_DOWNLOAD_HTTPS_URL" "$TESSALY_REPORT_HTTPS_URL"; do
    code=$(curl -s --max-time 10 --cacert "$TESSALY_TEST_CA" -o /dev/null -w '%{http_code}' "$url/README.txt")
    expect_eq "$url verifies against the test CA" 200 "$code"
done

# --- the fault server: a limit of 2 refuses the third simultaneous connection
if start_fault_server "$work/fault" --max-conns 2; then
    mapfile -t greetings < <(read_greetings "$FAULT_PORT" 3)
    first=${greetings[0]:-} second=${greetings[1]:-} third=${greetings[2]:-}
    expect_eq "first connection greeted" 220 "${first:0:3}"
    expect_eq "second connection greeted" 220 "${second:0:3}"
    expect_eq "third connection refused" 421 "${third:0:3}"
    check "the fault server logged the refusal" grep -q '\* connection limit 2 reached' "$work/fault/ftpd.log"
    stop_fault_server
else
    not_ok "fault server starts"
fi

finish
