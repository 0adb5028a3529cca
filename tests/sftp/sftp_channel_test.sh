#!/usr/bin/env bash
# The upload threads' own pipelined SFTP channel against servers that
# misbehave, end to end with tessaly-install. An sshd of this test's own
# (127.0.0.4, its own host key, the stack's test account) runs OpenSSH's
# sftp-server behind sftp_fault_server.py, which breaks the protocol only
# towards sessions that send several requests without waiting. Whatever the
# fault, the installation completes through the transfer session with every
# file whole and nothing else left on the server. Also: --sftp-pipeline no
# (and its preset key) keeps every file off the channel and is saved with the
# installation; a keyboard-interactive login (PAM) opens the channel; DSA
# host keys, and RSA ones that can only be checked with SHA-1, are refused.
# Usage: sftp_channel_test.sh TESSALY_INSTALL TESSALY_PACK
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root_dir=$(cd "$here/../.." && pwd)
hosting_dir=$root_dir/tests/hosting
# shellcheck source=../hosting/testlib.sh
. "$hosting_dir/testlib.sh"

TESSALY_INSTALL=${1:?tessaly-install}
TESSALY_PACK=${2:?tessaly-pack}

[ "$(id -u)" -eq 0 ] || skip_test "an sshd of its own that logs the test account in needs root"
env_file=${TESSALY_HOSTING_ENV:-/tmp/tessaly-hosting.env}
[ -r "$env_file" ] || skip_test "no hosting stack ($env_file); start it with tests/hosting/hostingctl start"
set -a
# shellcheck disable=SC1090
. "$env_file"
set +a
[ -d "${TESSALY_WEB_ROOT:-}" ] || skip_test "the hosting stack's web root is missing"
[ -x /usr/lib/openssh/sftp-server ] || skip_test "no /usr/lib/openssh/sftp-server"

host=127.0.0.4
work=$(mktemp -d /tmp/tessaly-sftp-test.XXXXXX)
chmod 755 "$work"
sshd_pids=()
sites=()
cleanup() {
    for pid in "${sshd_pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
    for site in "${sites[@]}"; do
        rm -rf "${TESSALY_WEB_ROOT:?}/$site"
    done
    if [ -n "${TESSALY_KEEP_TEST_FILES:-}" ]; then
        echo "kept: $work" >&2
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT
export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state TMPDIR=$work/tmp
mkdir -p "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$TMPDIR"
unset TESSALY_PASSWORD TESSALY_WEB_PASSWORD

# The relay runs as the test account: it reads its copy, the control file,
# and writes the log.
mkdir -p "$work/fault"
cp "$here/sftp_fault_server.py" "$work/fault/"
echo none >"$work/fault/control"
touch "$work/fault/log"
chown -R "$TESSALY_WEB_USER" "$work/fault"

free_port() {
    /usr/bin/python3 -c 'import socket, sys
s = socket.socket()
s.bind((sys.argv[1], 0))
print(s.getsockname()[1])' "$host"
}

# start_sshd NAME KEYTYPE HOSTKEYALGORITHMS EXTRA...: an sshd with a host key
# of its own on a free port of $host; sets sshd_port.
start_sshd() {
    local type=$2 algorithms=$3 dir=$work/sshd-$1 port
    shift 3
    mkdir -p "$dir"
    ssh-keygen -q -t "$type" -N '' -f "$dir/host_key" || return 1
    port=$(free_port) || return 1
    {
        echo "ListenAddress $host:$port"
        echo "PidFile $dir/sshd.pid"
        echo "HostKey $dir/host_key"
        echo "HostKeyAlgorithms $algorithms"
        echo "PubkeyAuthentication no"
        echo "AuthorizedKeysFile none"
        echo "PermitEmptyPasswords no"
        echo "PermitRootLogin no"
        echo "AllowUsers $TESSALY_WEB_USER"
        echo "UseDNS no"
        echo "PermitTTY no"
        echo "AllowTcpForwarding no"
        echo "X11Forwarding no"
        echo "LogLevel VERBOSE"
        printf '%s\n' "$@"
    } >"$dir/sshd_config"
    /usr/sbin/sshd -D -f "$dir/sshd_config" -E "$dir/sshd.log" >"$dir/sshd.out" 2>&1 </dev/null &
    sshd_pids+=($!)
    for _ in $(seq 100); do
        grep -q "Server listening" "$dir/sshd.log" 2>/dev/null && break
        sleep 0.05
    done
    grep -q "Server listening" "$dir/sshd.log" || { cat "$dir/sshd.log" >&2; return 1; }
    sshd_port=$port
}

password_login=("UsePAM no" "PasswordAuthentication yes" "KbdInteractiveAuthentication no")
relay="/usr/bin/python3 $work/fault/sftp_fault_server.py $work/fault/control $work/fault/log"
internal=("Subsystem sftp internal-sftp -u 022" "ForceCommand internal-sftp -u 022")
start_sshd fault ed25519 ssh-ed25519 "${password_login[@]}" "Subsystem sftp $relay" "ForceCommand $relay" ||
    { not_ok "start the misbehaving sshd"; finish; exit 1; }
fault_port=$sshd_port

# The sample application with more files than it has: runs of small files
# for the channel (some of several writes), and one large file that goes
# through the transfer session.
stage=$work/stage
mkdir -p "$stage"
cp -r "$root_dir/examples/demo-app" "$stage/demo-notes"
python3 - "$stage/demo-notes" <<'PY' || { not_ok "make the package's extra files"; finish; exit 1; }
import os, random, sys
root = sys.argv[1]
rng = random.Random(7)
for folder, count, low, high in (("assets", 40, 10, 3000), ("media", 6, 33000, 120000)):
    os.makedirs(os.path.join(root, folder), exist_ok=True)
    for i in range(count):
        with open(os.path.join(root, folder, "%s-%02d.bin" % (folder, i)), "wb") as out:
            out.write(rng.randbytes(rng.randint(low, high)))
with open(os.path.join(root, "media", "large.bin"), "wb") as out:
    out.write(rng.randbytes(1536 * 1024))
PY
python3 - "$root_dir/examples/demo.manifest.json" "$stage" <<'PY' || { not_ok "write the manifest"; finish; exit 1; }
import json, os, sys
manifest_path, stage = sys.argv[1], sys.argv[2]
base = os.path.dirname(manifest_path)
m = json.load(open(manifest_path))
for path, mode in m.get("permissions", {}).items():
    os.chmod(os.path.join(stage, "demo-notes", path.rstrip("/")), int(mode, 8))
m.pop("app", None)
m.pop("config_files", None)
for key in ("licence", "readme", "notes", "translations"):
    if key in m:
        m[key] = os.path.join(base, m[key])
for key in ("pictures", "catalogs"):
    m[key] = {k: os.path.join(base, v) for k, v in m.get(key, {}).items()}
json.dump(m, open(os.path.join(stage, "manifest.json"), "w"))
PY
if ! tar -C "$stage" --owner=0 --group=0 -czf "$stage/payload.tar.gz" demo-notes ||
    ! "$TESSALY_PACK" --manifest "$stage/manifest.json" --payload "$stage/payload.tar.gz" -o "$work/demo-setup" \
        >/dev/null 2>"$work/pack.out"; then
    not_ok "pack the application"
    finish
    exit 1
fi

# install_demo LABEL PORT ARGS...: the application into a new folder below the
# web root; sets site and installation_log; its status.
install_demo() {
    local label=$1 port=$2
    shift 2
    site="e2e-sftp-$label-$$"
    sites+=("$site")
    TESSALY_PASSWORD=$TESSALY_SFTP_PASS "$TESSALY_INSTALL" --progress lines --target sftp --host "$host" \
        --port "$port" --user "$TESSALY_WEB_USER" --folder "public_html/$site" --no-web-server \
        --trust-host-key yes "$@" "$work/demo-setup" >"$work/$label.out" 2>&1
    local status=$?
    installation_log=$(sed -n 's/^.*Log: //p' "$work/$label.out" | tail -n 1)
    return $status
}

show() {
    echo "---- $1" >&2
    cat "$1" >&2
}

# The installed folder holds the package's files, byte for byte, and
# nothing else: no file cut short, no temporary name, no work folder.
installed_whole() {
    diff -r "$stage/demo-notes" "$TESSALY_WEB_ROOT/$site/demo-notes" >/dev/null &&
        [ "$(ls -A "$TESSALY_WEB_ROOT/$site")" = demo-notes ]
}

# set_fault FAULT: what the relay does to the sessions that start from now.
fault_log_since=0
set_fault() {
    fault_log_since=$(wc -l <"$work/fault/log")
    echo "$1" >"$work/fault/control"
}
# relay_saw PATTERN: the relay logged it since the last set_fault.
relay_saw() {
    tail -n +"$((fault_log_since + 1))" "$work/fault/log" | grep -q -- "$1"
}
absent() {
    ! "$@"
}

# A well-behaved server first: the channel carries the runs.
set_fault none
install_demo plain "$fault_port"
status=$?
expect_eq "well-behaved server: exit status" 0 "$status"
[ "$status" -eq 0 ] || show "$work/plain.out"
check "well-behaved server: every file whole, nothing else" installed_whole
check "well-behaved server: the channel was used" grep -q "sends runs of small files on its own SFTP channel" \
    "$installation_log"
check "well-behaved server: no channel failed" absent grep -q "SFTP channel failed" "$installation_log"
check "well-behaved server: the relay saw pipelined sessions" relay_saw " pipelined$"

# fault_case FAULT REASON: the relay breaks the protocol on every pipelined
# session; each thread's channel closes with REASON in the log, and the
# transfer session sends the files the server did not confirm.
fault_case() {
    local fault=$1 reason=$2
    set_fault "$fault"
    install_demo "$fault" "$fault_port"
    local status=$?
    expect_eq "$fault: exit status" 0 "$status"
    [ "$status" -eq 0 ] || show "$work/$fault.out"
    check "$fault: the relay broke the protocol" relay_saw " fault $fault"
    check "$fault: the channel was given up for the transfer session" \
        grep -q "sends its files one at a time: its own SFTP channel failed ($reason" "$installation_log"
    check "$fault: every file whole, nothing else" installed_whole
}
fault_case wrong-id "the server answered a request that was not sent"
fault_case huge-length "the server sent a reply of no length or longer than 64 KB"
fault_case wrong-status "the server confirmed the opening of a file without giving its handle"
fault_case long-handle "the server gave a handle of 300 bytes"
# The channel waits a minute for a reply that never comes.
fault_case no-reply "the transfer stalled"

# Replies in another order than the requests are the protocol's right: the
# run goes on on the channel.
set_fault out-of-order
install_demo reordered "$fault_port"
status=$?
expect_eq "out-of-order replies: exit status" 0 "$status"
[ "$status" -eq 0 ] || show "$work/reordered.out"
check "out-of-order replies: the relay swapped replies" relay_saw " fault out-of-order"
check "out-of-order replies: the channel stayed in use" absent grep -q "SFTP channel failed" "$installation_log"
check "out-of-order replies: every file whole, nothing else" installed_whole

# Switched off, no thread opens the channel, from the command line or from
# a preset; the choice is saved with the installation.
set_fault wrong-id
install_demo switched-off "$fault_port" --sftp-pipeline no
status=$?
expect_eq "--sftp-pipeline no: exit status" 0 "$status"
[ "$status" -eq 0 ] || show "$work/switched-off.out"
check "--sftp-pipeline no: no pipelined session" absent relay_saw " pipelined$"
check "--sftp-pipeline no: the log says so" grep -q "SFTP: the pipelined channel is switched off" "$installation_log"
check "--sftp-pipeline no: every file whole, nothing else" installed_whole
check "--sftp-pipeline no: saved with the installation" \
    grep -rqsF 'SFTP\ pipeline=0' "$XDG_CONFIG_HOME/Quarvel"
echo "sftp-pipeline = no" >"$work/preset"
set_fault wrong-id
install_demo preset "$fault_port" --preset "$work/preset"
status=$?
expect_eq "preset sftp-pipeline = no: exit status" 0 "$status"
check "preset sftp-pipeline = no: no pipelined session" absent relay_saw " pipelined$"
"$TESSALY_INSTALL" --target sftp --host "$host" --user u --sftp-pipeline maybe "$work/demo-setup" \
    >"$work/usage.out" 2>&1
expect_eq "--sftp-pipeline maybe: exit status" 2 "$?"
check "--sftp-pipeline maybe: the message names the values" grep -q "sftp-pipeline must be yes or no" "$work/usage.out"

# A keyboard-interactive login (OpenSSH's PAM conversation asks for the
# password): the channel answers it and is used.
start_sshd kbd ed25519 ssh-ed25519 "UsePAM yes" "PasswordAuthentication no" "KbdInteractiveAuthentication yes" \
    "${internal[@]}" || { not_ok "start the keyboard-interactive sshd"; finish; exit 1; }
install_demo kbd "$sshd_port"
status=$?
expect_eq "keyboard-interactive login: exit status" 0 "$status"
[ "$status" -eq 0 ] || show "$work/kbd.out"
check "keyboard-interactive login: the channel was used" \
    grep -q "sends runs of small files on its own SFTP channel" "$installation_log"
check "keyboard-interactive login: every file whole, nothing else" installed_whole

# Host keys whose signatures are SHA-1: refused before anything is created.
start_sshd dsa dsa ssh-dss "${password_login[@]}" "${internal[@]}" ||
    { not_ok "start the DSA sshd"; finish; exit 1; }
install_demo dsa "$sshd_port"
expect_eq "DSA host key: exit status" 1 "$?"
check "DSA host key: refused by name" grep -q "DSA host key (ssh-dss)" "$work/dsa.out"
check "DSA host key: nothing created" test ! -e "$TESSALY_WEB_ROOT/$site"
start_sshd rsa rsa ssh-rsa "${password_login[@]}" "${internal[@]}" ||
    { not_ok "start the SHA-1 RSA sshd"; finish; exit 1; }
install_demo rsa "$sshd_port"
status=$?
# Debian 12's libssh2 (1.10) checks RSA host keys with SHA-1 only.
if pkg-config --atleast-version=1.11 libssh2 2>/dev/null; then
    expect_eq "RSA host key with SHA-1 signatures: exit status" 0 "$status"
    check "RSA host key with SHA-1 signatures: not on the channel" \
        grep -q "own SFTP channel could not be opened" "$installation_log"
else
    expect_eq "RSA host key, SHA-1 signatures only: exit status" 1 "$status"
    check "RSA host key, SHA-1 signatures only: refused by name" grep -q "SHA-1 signatures (ssh-rsa)" "$work/rsa.out"
    check "RSA host key, SHA-1 signatures only: nothing created" test ! -e "$TESSALY_WEB_ROOT/$site"
fi

finish
