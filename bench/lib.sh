# Set-up shared by the remote benchmarks; sourced with the script's arguments:
#   . "$(dirname "$0")/lib.sh" "$@"
# Settings: [ftp|sftp|local] (the one target to measure; default all, or
# BENCH_TARGETS), [tree] (default Debian's WordPress), BENCH_DELAY_MS=20,
# BENCH_CONNECTIONS=5, TESSALY_BUILD (default /tmp/tessaly-bench),
# TESSALY_HOSTING_ENV. The caller sets $work and $fault_pid= before it starts
# a fault server.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TESSALY_BUILD:-/tmp/tessaly-bench}
bench_targets=${BENCH_TARGETS:-ftp sftp local}
case "${1:-}" in
ftp | sftp | local)
  bench_targets=$1
  set -- "${@:2}"
  ;;
esac
tree=${1:-/usr/share/wordpress}
delay=${BENCH_DELAY_MS:-20}
conns=${BENCH_CONNECTIONS:-5}
envfile=${TESSALY_HOSTING_ENV:-/tmp/tessaly-hosting.env}

# bench_require TOOL...: the tree, the running hosting stack (its variables
# are read) and the tools, or a message naming what is missing.
bench_require() {
  [ -d "$tree" ] || { echo "no tree at $tree (scripts/packages/install.txt: wordpress)" >&2; exit 1; }
  [ -f "$envfile" ] || { echo "the hosting stack is not running: tests/hosting/hostingctl start" >&2; exit 1; }
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/packages/*.txt)" >&2; exit 1; }
  done
  # shellcheck disable=SC1090
  . "$envfile"
}

# bench_build TARGET...: configures the build folder once, builds the targets.
bench_build() {
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALY_TESTS=OFF >/dev/null
  fi
  cmake --build "$build" --target "$@" >/dev/null
}

# start_fault [FOLDER]: a private fault FTP server with the reply delay (and
# the same delay before it takes a new data connection, which costs a round
# trip on a real network),
# started afresh with an empty root (holding FOLDER when given) and an empty
# log, on the port of the one before: pyftpdlib changes its process's
# folder, so a server whose files were removed under it cannot go on.
fport=0
stop_fault() {
  if [ -n "$fault_pid" ]; then kill "$fault_pid" 2>/dev/null || true; wait "$fault_pid" 2>/dev/null || true; fi
  fault_pid=
}
start_fault() {
  stop_fault
  rm -rf "${work:?}/fault" "$work/fault.port"
  mkdir -p "$work/fault/${1:-}"
  : >"$work/fault.log"
  /usr/bin/python3 "$TESSALY_FAULT_FTPD" --root "$work/fault" --host "$TESSALY_FAULT_FTP_HOST" --port "$fport" \
    --port-file "$work/fault.port" --user "$TESSALY_FAULT_FTP_USER" --password "$TESSALY_FAULT_FTP_PASS" \
    --log "$work/fault.log" --delay-ms "$delay" --data-delay-ms "$delay" >"$work/fault.out" 2>&1 &
  fault_pid=$!
  for _ in $(seq 200); do [ -s "$work/fault.port" ] && break; sleep 0.05; done
  fport=$(cat "$work/fault.port")
}

# ratio A B: A / B with two decimals; "-" when B is too short to time.
ratio() { if [ "$(echo "$2 > 0" | bc -l)" = 1 ]; then echo "$1 / $2" | bc -l | xargs printf '%.2f'; else echo -; fi; }

# bench_target NAME: whether this run measures the target.
bench_target() { [[ " $bench_targets " == *" $1 "* ]]; }

# start_relay: the stack's sshd behind a relay that adds $delay ms to every
# round trip, at $relay_host:$relay_port; $relay_known_hosts trusts its host
# key there. The caller sets $relay_pid= first; stop_relay ends it.
stop_relay() {
  if [ -n "${relay_pid:-}" ]; then kill "$relay_pid" 2>/dev/null || true; wait "$relay_pid" 2>/dev/null || true; fi
  relay_pid=
}
start_relay() {
  rm -f "$work/relay.port"
  relay_host=$TESSALY_SFTP_HOST
  /usr/bin/python3 "$root/bench/delay_relay.py" --listen "$relay_host:0" \
    --to "$TESSALY_SFTP_HOST:$TESSALY_SFTP_PORT" --rtt-ms "$delay" --port-file "$work/relay.port" \
    >"$work/relay.out" 2>&1 &
  relay_pid=$!
  for _ in $(seq 200); do [ -s "$work/relay.port" ] && break; sleep 0.05; done
  relay_port=$(cat "$work/relay.port")
  relay_known_hosts=$work/relay_known_hosts
  echo "[$relay_host]:$relay_port $TESSALY_SSH_HOSTKEY_TYPE $TESSALY_SSH_HOSTKEY" >"$relay_known_hosts"
}

# round_trips: what the fault server's log shows of the last run: the replies
# it delayed and the data connections it took (one per EPSV or PASV), each a
# round trip on a real network.
round_trips() {
  local replies data
  replies=$(grep -c ' < ' "$work/fault.log" || true)
  data=$(grep -cE ' > (EPSV|PASV)' "$work/fault.log" || true)
  echo $((replies + data))
}
