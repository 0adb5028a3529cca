# shellcheck shell=bash
# Shared by the hosting shell tests: check bookkeeping and a fault server per test.
# Sourced, not run, by scripts that set hosting_dir to this folder first.

passed=0
failed=0

ok() {
    passed=$((passed + 1))
    echo "ok   - $*"
}

not_ok() {
    failed=$((failed + 1))
    echo "FAIL - $*"
}

# check DESCRIPTION COMMAND...: the command's success is the check's.
check() {
    local what=$1
    shift
    if "$@"; then
        ok "$what"
    else
        not_ok "$what"
    fi
}

# expect_eq DESCRIPTION EXPECTED ACTUAL
expect_eq() {
    if [ "$2" = "$3" ]; then
        ok "$1"
    else
        not_ok "$1: expected '$2', got '$3'"
    fi
}

skip_test() {
    echo "SKIPPED: $*"
    exit 77
}

finish() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}

# start_fault_server DIR ARGS...: runs fault_ftpd.py on a free port of 127.0.0.5 serving DIR/root,
# logging to DIR/ftpd.log; sets FAULT_PID and FAULT_PORT.
start_fault_server() {
    local dir=$1
    shift
    mkdir -p "$dir/root"
    rm -f "$dir/port"
    /usr/bin/python3 "${hosting_dir:?}/fault_ftpd.py" --root "$dir/root" --host 127.0.0.5 --port 0 \
        --port-file "$dir/port" --log "$dir/ftpd.log" --user tessaly --password tessaly-pass-1 "$@" \
        >"$dir/ftpd.out" 2>&1 </dev/null &
    FAULT_PID=$!
    for _ in $(seq 400); do
        [ -s "$dir/port" ] && break
        kill -0 "$FAULT_PID" 2>/dev/null || break
        sleep 0.05
    done
    if [ ! -s "$dir/port" ]; then
        cat "$dir/ftpd.out" >&2
        echo "fault_ftpd.py did not start" >&2
        return 1
    fi
    # shellcheck disable=SC2034 # read by the sourcing test
    FAULT_PORT=$(cat "$dir/port")
}

stop_fault_server() {
    if [ -n "${FAULT_PID:-}" ]; then
        kill "$FAULT_PID" 2>/dev/null || true
        wait "$FAULT_PID" 2>/dev/null || true
        FAULT_PID=
    fi
}

# read_greetings PORT N: opens N connections at once and prints the first reply line of each.
read_greetings() {
    /usr/bin/python3 - "$1" "$2" <<'EOF'
import socket, sys
port, count = int(sys.argv[1]), int(sys.argv[2])
socks = []
for _ in range(count):
    s = socket.create_connection(("127.0.0.5", port), timeout=5)
    socks.append(s)
    print(s.makefile("rb").readline().decode().strip())
for s in socks:
    s.close()
EOF
}
