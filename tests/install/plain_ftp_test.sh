#!/usr/bin/env bash
# An FTP server without TLS in whole runs of tessaly-install (the fault
# server, which refuses AUTH): seen for the first time it is refused before
# the login unless --allow-plain-ftp lets it in, and the option is named; a
# server let in is remembered and not asked about again; one recorded as
# offering TLS before is refused before the login, option or not; and
# --require-tls with --active-mode, which this libcurl cannot protect, is
# refused before anything is sent. The server's log shows no USER for every
# refusal.
# Usage: plain_ftp_test.sh TESSALY_INSTALL TESSALY_PACK
. "$(dirname "$0")/lib.sh"

installer=$work/demo-setup
pack_demo "$installer" || { not_ok "pack the sample application"; finish; exit 1; }
servers=$XDG_CONFIG_HOME/tessaly/ftp_servers
fault=$work/fault
start_fault_server "$fault" || { not_ok "start the fault server"; finish; exit 1; }
mkdir -p "$fault/root/site"
peer=127.0.0.5:$FAULT_PORT

# plain_install LOG ARGS...: the sample application onto the fault server.
plain_install() {
    local log=$1
    shift
    TESSALY_PASSWORD=tessaly-pass-1 run_install "$log" --target ftp --host 127.0.0.5 --port "$FAULT_PORT" \
        --user tessaly --folder site --no-web-server --overwrite yes "$@" "$installer"
}
# logins_since LINE: USER commands in the server's log after its first LINE lines.
logins_since() {
    tail -n +"$(($1 + 1))" "$fault/ftpd.log" | grep -c '> USER'
}

# First time, no option: refused before the login, and the option is named.
plain_install "$work/refused.log" </dev/null
expect_eq "first time: exit status" 1 $?
check "first time: the question is printed with its answer" \
    grep -q "Log in without encryption?" "$work/refused.log"
check "first time: the option is named" grep -q "no (--allow-plain-ftp allows it)" "$work/refused.log"
check "first time: the end says what allows it" grep -q "Not installed: give --allow-plain-ftp" "$work/refused.log"
check "first time: TLS was asked for" grep -q '> AUTH TLS' "$fault/ftpd.log"
expect_eq "first time: no login was sent" 0 "$(logins_since 0)"
expect_eq "first time: nothing was created" "" "$(find "$fault/root/site" -mindepth 1 | head -3)"
check "first time: nothing remembered" bash -c "! grep -qs '^$peer ' '$servers'"

# With the option (from a preset file): installed, and remembered.
echo "allow-plain-ftp = yes" >"$work/preset"
plain_install "$work/allowed.log" --preset "$work/preset"
status=$?
expect_eq "allowed: exit status" 0 "$status"
[ "$status" -eq 0 ] || show_log "$work/allowed.log"
check "allowed: the files arrived" test -f "$fault/root/site/demo-notes/index.php"
check "allowed: remembered" grep -qxF "$peer plain" "$servers"

# Remembered: the next run needs no option and asks nothing.
plain_install "$work/remembered.log" </dev/null
status=$?
expect_eq "remembered: exit status" 0 "$status"
[ "$status" -eq 0 ] || show_log "$work/remembered.log"
expect_eq "remembered: no question" 0 "$(grep -c "Log in without encryption?" "$work/remembered.log")"
expect_eq "remembered: said once" 1 "$(grep -c "as allowed for it before" "$work/remembered.log")"

# Offered TLS before: whoever refuses AUTH now is refused, option or not.
echo "$peer tls" >"$servers"
lines=$(wc -l <"$fault/ftpd.log")
plain_install "$work/stripped.log" --allow-plain-ftp
expect_eq "stripped: exit status" 1 $?
check "stripped: the reason says it offered TLS before" \
    grep -q "The FTP server $peer offered encryption (TLS) before, but now refuses it" "$work/stripped.log"
check "stripped: and names the file" grep -qF "$servers" "$work/stripped.log"
expect_eq "stripped: no question" 0 "$(grep -c "Log in without encryption?" "$work/stripped.log")"
expect_eq "stripped: no login was sent" 0 "$(logins_since "$lines")"

# Required in active mode: refused before anything is sent (Debian 12's
# libcurl cannot encrypt active data connections).
if ! grep -q 'libcurl/7\.8[78]\.' <<<"$(curl --version)"; then
    echo "# libcurl is not 7.87/7.88: --require-tls with --active-mode is allowed there"
else
    lines=$(wc -l <"$fault/ftpd.log")
    plain_install "$work/active.log" --require-tls --active-mode
    expect_eq "active and required: exit status" 2 $?
    check "active and required: the reason" \
        grep -q -- "--require-tls cannot be used with --active-mode" "$work/active.log"
    expect_eq "active and required: no connection" 0 \
        "$(tail -n +"$((lines + 1))" "$fault/ftpd.log" | grep -c 'connect from')"
fi
stop_fault_server

finish
