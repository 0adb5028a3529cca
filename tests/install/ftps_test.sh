#!/usr/bin/env bash
# FTP over TLS in whole runs of tessaly-install: the stack's vsftpd offers
# TLS with a certificate no client trusts by default. Declining it refuses
# the server before the login; trusting it pins it, the installation goes
# over TLS and the next run asks nothing; a changed certificate is refused
# without a question. The plain fault server gets the login in the clear,
# which the run says once; with --require-tls it is refused before the login.
# Usage: ftps_test.sh TESSALY_INSTALL TESSALY_PACK
. "$(dirname "$0")/lib.sh"

[ -n "${TESSALY_FTP_TLS_PIN:-}" ] || skip_test "the stack's vsftpd offers no TLS; restart it (tests/hosting/hostingctl start)"

installer=$work/demo-setup
pack_demo "$installer" || { not_ok "pack the sample application"; finish; exit 1; }
pins=$XDG_CONFIG_HOME/tessaly/trusted_hosts
peer=$TESSALY_FTP_HOST:$TESSALY_FTP_PORT

# ftp_install LOG SITE ARGS...: the sample application over FTP into SITE, without a web server.
ftp_install() {
    local log=$1 site=$2
    shift 2
    TESSALY_PASSWORD=$TESSALY_FTP_PASS run_install "$log" --target ftp --host "$TESSALY_FTP_HOST" \
        --port "$TESSALY_FTP_PORT" --user "$TESSALY_FTP_USER" --folder "$TESSALY_FTP_WEB_FOLDER/$site" \
        --no-web-server "$@" "$installer"
}

# Declined: nothing reaches the server, the reason names the certificate.
: >"$pins"
site=$(new_site ftps-declined)
ftp_install "$work/declined.log" "$site" --trust-certificate no
expect_eq "declined: exit status" 1 $?
expect_eq "declined: the question is printed once" 1 "$(grep -c "shows a certificate that does not verify" "$work/declined.log")"
check "declined: the reason names the FTP server's certificate" \
    grep -q "The certificate of the FTP server $TESSALY_FTP_HOST is not trusted" "$work/declined.log"
expect_eq "declined: nothing was created" "" "$(find "$TESSALY_WEB_ROOT/$site" -mindepth 1 2>/dev/null | head -3)"
check "declined: nothing pinned" test ! -s "$pins"

# Trusted: pinned, and the whole installation goes over TLS.
log_lines=$(wc -l <"$TESSALY_FTP_LOG")
site=$(new_site ftps-trusted)
ftp_install "$work/trusted.log" "$site" --trust-certificate yes
status=$?
expect_eq "trusted: exit status" 0 "$status"
[ "$status" -eq 0 ] || show_log "$work/trusted.log"
check "trusted: the files arrived" same_tree "$root_dir/examples/demo-app" "$TESSALY_WEB_ROOT/$site/demo-notes"
check "trusted: the pin is recorded" grep -qxF "$peer $TESSALY_FTP_TLS_PIN" "$pins"
check "trusted: no plain-login notice" bash -c "! grep -q 'does not offer encryption' '$work/trusted.log'"
# vsftpd takes PROT only on a TLS control connection and says PROT P as
# "Private": every login of this run went after AUTH TLS.
run_lines=$(tail -n +"$((log_lines + 1))" "$TESSALY_FTP_LOG")
logins=$(grep -c '"230 Login successful."' <<<"$run_lines")
check "trusted: the run logged in ($logins connections)" test "$logins" -gt 0
expect_eq "trusted: every login was followed by PROT P" "$logins" \
    "$(grep -c '"200 PROT now Private."' <<<"$run_lines")"
check "trusted: uploads arrived over TLS" grep -q "OK UPLOAD.*/$site/demo-notes/index.php" <<<"$run_lines"

# Pinned: the next run needs no answer (with none given it would be no).
site=$(new_site ftps-pinned)
ftp_install "$work/pinned.log" "$site" </dev/null
expect_eq "pinned: exit status" 0 $?
expect_eq "pinned: no question" 0 "$(grep -c "shows a certificate that does not verify" "$work/pinned.log")"
check "pinned: the files arrived" test -f "$TESSALY_WEB_ROOT/$site/demo-notes/index.php"

# Changed: another pin for the server is refused without a question.
echo "$peer sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=" >"$pins"
site=$(new_site ftps-changed)
ftp_install "$work/changed.log" "$site" --trust-certificate yes
expect_eq "changed: exit status" 1 $?
expect_eq "changed: no question" 0 "$(grep -c "shows a certificate that does not verify" "$work/changed.log")"
check "changed: the reason says so" grep -q "The certificate of the FTP server $TESSALY_FTP_HOST has changed" \
    "$work/changed.log"
expect_eq "changed: nothing was created" "" "$(find "$TESSALY_WEB_ROOT/$site" -mindepth 1 2>/dev/null | head -3)"

# A server without TLS: the login goes in the clear, said once per run.
fault=$work/fault-plain
start_fault_server "$fault" || { not_ok "start the fault server"; finish; exit 1; }
mkdir -p "$fault/root/site"
TESSALY_PASSWORD=tessaly-pass-1 run_install "$work/plain.log" --target ftp --host 127.0.0.5 --port "$FAULT_PORT" \
    --user tessaly --folder site --no-web-server --allow-plain-ftp "$installer"
expect_eq "plain: exit status" 0 $?
expect_eq "plain: told once" 1 "$(grep -c "does not offer encryption (TLS)" "$work/plain.log")"
check "plain: the files arrived" test -f "$fault/root/site/demo-notes/index.php"
check "plain: only the first connection asked for TLS" test "$(grep -c '> AUTH TLS' "$fault/ftpd.log")" -eq 1
stop_fault_server

# Required: the plain server is refused before the login, and says why.
fault=$work/fault-required
start_fault_server "$fault" || { not_ok "start the fault server"; finish; exit 1; }
mkdir -p "$fault/root/site"
TESSALY_PASSWORD=tessaly-pass-1 run_install "$work/required.log" --target ftp --host 127.0.0.5 --port "$FAULT_PORT" \
    --user tessaly --folder site --no-web-server --require-tls "$installer"
expect_eq "required: exit status" 1 $?
check "required: the reason names TLS" grep -q "does not offer encryption (TLS), which this installation requires" \
    "$work/required.log"
check "required: no login was sent" bash -c "! grep -qE '> (USER|PASS)' '$fault/ftpd.log'"
stop_fault_server

# Required and offered: installed, and the requirement is saved with the installation.
echo "$peer $TESSALY_FTP_TLS_PIN" >"$pins"
site=$(new_site ftps-required)
ftp_install "$work/required-ok.log" "$site" --require-tls
expect_eq "required, vsftpd: exit status" 0 $?
check "required, vsftpd: saved with the installation" grep -rqsF 'FTP\ require\ TLS=1' "$XDG_CONFIG_HOME/Quarvel"

finish
