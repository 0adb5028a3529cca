#!/usr/bin/env bash
# Checks that fault_ftpd.py produces each fault it offers, as a client (curl) and its command
# log see them. Needs no running stack: it starts its own instances on 127.0.0.5.
set -uo pipefail

hosting_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$hosting_dir/testlib.sh"

/usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null || skip_test "python3-pyftpdlib is not installed (scripts/deps.sh)"
command -v curl >/dev/null || skip_test "curl is not installed"

work=$(mktemp -d)
trap 'stop_fault_server; rm -rf "$work"' EXIT
srv="$work/srv"
control="$srv/control.json"
log="$srv/ftpd.log"

ftp_curl() {
    curl -sS --max-time 20 -u tessaly:tessaly-pass-1 "$@" 2>/dev/null
}

# set_faults JSON: replaces the control file; the server reads it before the next command.
set_faults() {
    echo "$1" >"$control.tmp"
    mv -f "$control.tmp" "$control"
}

logged() {
    grep -qF -- "$1" "$log"
}

echo "tessaly" >"$work/small.txt"
head -c 200000 /dev/urandom >"$work/big.bin"

# --- bad command lines are refused with a message
for bad in "--refuse STOR:*.php" "--refuse FOO:*:550" "--refuse MKD:*:550:after" "--refuse STOR:*:200"; do
    # shellcheck disable=SC2086 # the options are split on purpose
    out=$(/usr/bin/python3 "$hosting_dir/fault_ftpd.py" --root "$work" --port 0 $bad 2>&1)
    expect_eq "refuses '$bad' (exit 2)" 2 $?
    check "says why for '$bad'" grep -q 'refusal rule' <<<"$out"
done
/usr/bin/python3 "$hosting_dir/fault_ftpd.py" --root "$work/missing" --port 0 >/dev/null 2>&1
expect_eq "refuses a missing root folder (exit 2)" 2 $?

start_fault_server "$srv" --control "$control" \
    --refuse 'STOR:*.php:553' --refuse 'STOR:full-*:452:after' --refuse 'STOR:once.txt:451:times=1' \
    --refuse 'MKD:bad-*:550' --refuse 'DELE:keep.txt:450' --refuse 'CHMOD:locked.txt:550' ||
    {
        not_ok "fault server starts"
        finish
        exit
    }
url="ftp://127.0.0.5:$FAULT_PORT"
root="$srv/root"

# --- plain operation and the command log
ftp_curl -T "$work/small.txt" "$url/plain.txt"
expect_eq "an upload without faults works" 0 $?
check "the file arrived intact" cmp -s "$work/small.txt" "$root/plain.txt"
check "the log has the command as sent" logged "> STOR plain.txt"
check "the log has the reply" logged "< 226 Transfer complete."
check "the log masks the password" logged "> PASS ***"
check "the password itself is not logged" bash -c "! grep -qF tessaly-pass-1 '$log'"

# --- refusals before the data
ftp_curl -T "$work/small.txt" "$url/index.php"
expect_eq "STOR matching a 553 rule fails (curl 25)" 25 $?
check "the server replied 553" logged "< 553 "
check "nothing was stored" [ ! -e "$root/index.php" ]
ftp_curl -o /dev/null "$url/" -Q "MKD bad-dir"
expect_eq "MKD matching a 550 rule fails (curl 21)" 21 $?
check "no folder was made" [ ! -e "$root/bad-dir" ]
ftp_curl -o /dev/null "$url/" -Q "MKD good-dir"
expect_eq "MKD not matching works" 0 $?
cp "$work/small.txt" "$root/keep.txt"
ftp_curl -o /dev/null "$url/" -Q "DELE keep.txt"
expect_eq "DELE matching a 450 rule fails (curl 21)" 21 $?
check "the file is still there" [ -e "$root/keep.txt" ]
cp "$work/small.txt" "$root/locked.txt"
chmod 644 "$root/locked.txt"
ftp_curl -o /dev/null "$url/" -Q "SITE CHMOD 600 locked.txt"
expect_eq "SITE CHMOD matching a rule fails (curl 21)" 21 $?
expect_eq "its mode is unchanged" 644 "$(stat -c %a "$root/locked.txt")"

# --- a refusal after the data, as from a full disk
ftp_curl -T "$work/big.bin" "$url/full-archive.bin"
status=$?
check "STOR refused after the data fails (curl $status)" [ "$status" -ne 0 ]
check "the server took the data, then replied 452" logged "< 452 "
check "the partial file was removed" [ ! -e "$root/full-archive.bin" ]

# --- a rule limited to its first use
ftp_curl -T "$work/small.txt" "$url/once.txt"
expect_eq "first STOR of a times=1 rule fails (curl 25)" 25 $?
ftp_curl -T "$work/small.txt" "$url/once.txt"
expect_eq "the second one works" 0 $?

# --- a rule for the N-th matching command only
set_faults '{"refuse": ["DELE:n-*:550:nth=2"]}'
for n in 1 2 3; do cp "$work/small.txt" "$root/n-$n.txt"; done
for n in 1 2 3; do
    ftp_curl -o /dev/null "$url/" -Q "DELE n-$n.txt"
    statuses="${statuses:-}$?,"
done
expect_eq "nth=2 refuses the second matching DELE only" "0,21,0," "$statuses"
check "the second file is still there" [ -e "$root/n-2.txt" ]

# --- a command that hangs: neither carried out nor answered
set_faults '{"refuse": ["RNFR:hang-*:550:hang"]}'
cp "$work/small.txt" "$root/hang-me.txt"
ftp_curl --max-time 3 -o /dev/null "$url/" -Q "RNFR hang-me.txt" -Q "RNTO moved.txt"
check "a hanging RNFR leaves the client waiting" [ $? -ne 0 ]
check "the hang is logged" logged "hanging on RNFR"
check "and nothing was renamed" [ -e "$root/hang-me.txt" ]
set_faults '{}'

# --- the folder a session stands in, or the server's own, is removed: the server goes on
mkdir -p "$root/gone/sub"
ftp_curl -o /dev/null "$url/gone/sub/" -Q "-RMD /gone/sub" -Q "-RMD /gone" -Q "-CWD /" -Q "-MKD /after-removal"
expect_eq "CWD and MKD after removing the session's own folder work" 0 $?
check "the folder was made" [ -d "$root/after-removal" ]

# --- SITE CHMOD with a quoted path: taken literally by default, accepted when switched on
cp "$work/small.txt" "$root/mode.txt"
chmod 644 "$root/mode.txt"
ftp_curl -o /dev/null "$url/" -Q 'SITE CHMOD 600 "mode.txt"'
expect_eq "quoted SITE CHMOD path is refused by default (curl 21)" 21 $?
set_faults '{"chmod_quoted_paths": true}'
ftp_curl -o /dev/null "$url/" -Q 'SITE CHMOD 600 "mode.txt"'
expect_eq "quoted SITE CHMOD path accepted when switched on" 0 $?
expect_eq "the mode was set" 600 "$(stat -c %a "$root/mode.txt")"
check "loading the control file is logged" logged "* control file loaded"

# --- data connections cut after a number of bytes
cp "$work/big.bin" "$root/big.bin"
set_faults '{"drop_after": 5000, "drop_match": "big*", "drop_times": 1}'
ftp_curl -o "$work/got1.bin" "$url/big.bin"
status=$?
check "a download cut after 5000 bytes fails (curl $status)" [ "$status" -ne 0 ]
check "at most 5000 bytes arrived" [ "$(stat -c %s "$work/got1.bin" 2>/dev/null || echo 0)" -le 5000 ]
check "the cut is logged" logged "data connection dropped after 5000 bytes"
ftp_curl -o "$work/got2.bin" "$url/big.bin"
expect_eq "drop_times 1: the next download works" 0 $?
check "and is complete" cmp -s "$work/big.bin" "$work/got2.bin"
set_faults '{"drop_after": 3000, "drop_match": "up*"}'
ftp_curl -T "$work/big.bin" "$url/upload.bin"
status=$?
check "an upload cut after 3000 bytes fails (curl $status)" [ "$status" -ne 0 ]
check "the server kept at most 3000 bytes" [ "$(stat -c %s "$root/upload.bin" 2>/dev/null || echo 0)" -le 3000 ]
ftp_curl -T "$work/big.bin" "$url/other.bin"
expect_eq "files not matching drop_match are not cut" 0 $?

# --- connection limit changed while the server runs
set_faults '{"max_conns": 1}'
mapfile -t greetings < <(read_greetings "$FAULT_PORT" 2)
first=${greetings[0]:-} second=${greetings[1]:-}
expect_eq "with max_conns 1 the first connection is greeted" 220 "${first:0:3}"
expect_eq "and the second gets 421" 421 "${second:0:3}"
set_faults '{}'
mapfile -t greetings < <(read_greetings "$FAULT_PORT" 3)
third=${greetings[2]:-}
expect_eq "an emptied control file restores the command-line faults (no limit)" 220 "${third:0:3}"
stop_fault_server

# --- a server whose own folder was removed (sessions changing folders at once can leave it in
# one of theirs) still answers CWD
mkdir -p "$work/server-cwd/sub"
pushd "$work/server-cwd" >/dev/null || exit 1
start_fault_server "$work/moved" || not_ok "fault server starts"
popd >/dev/null || exit 1
rm -rf "$work/server-cwd"
mkdir -p "$work/moved/root/a/b"
ftp_curl -o /dev/null "ftp://127.0.0.5:$FAULT_PORT/a/b/"
expect_eq "CWD works once the server's own folder is gone" 0 $?
stop_fault_server

# --- replies delayed: only a lower bound, the benchmarks measure the rest
start_fault_server "$work/slow" --delay-ms 150 || not_ok "slow fault server starts"
begin=$(date +%s%N)
ftp_curl -o /dev/null "ftp://127.0.0.5:$FAULT_PORT/"
status=$?
elapsed_ms=$((($(date +%s%N) - begin) / 1000000))
expect_eq "a listing through the slow server works" 0 "$status"
# The last reply (to QUIT) may still be on its way when curl returns.
replies=$(($(grep -c ' < ' "$work/slow/ftpd.log") - 1))
check "$replies replies delayed 150 ms each took at least $((replies * 150)) ms ($elapsed_ms ms)" \
    [ "$elapsed_ms" -ge $((replies * 150)) ]
stop_fault_server

finish
