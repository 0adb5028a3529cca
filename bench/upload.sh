#!/usr/bin/env bash
# Uploads the WordPress tree (Debian's wordpress package, links followed) with
# the upload pool (5 connections) and, on the same server and payload, with
#   lftp -e "mirror -R --parallel=5"   and   rclone copy --transfers 5
# to (1) a private fault FTP server that waits 20 ms before every reply, and
# (2) the hosting stack's sshd over SFTP. Prints times, ratios, the FTP
# commands per file of each tool (from the fault server's log) and where the
# pool's time goes.
# Needs the hosting stack (tests/hosting/hostingctl start) for the SFTP login
# and the fault server script. Build folder: $TESSALY_BUILD or /tmp/tessaly-bench.
# Usage: bench/upload.sh [tree]     (BENCH_DELAY_MS=20, BENCH_CONNECTIONS=5)
. "$(dirname "$0")/lib.sh" "$@"
bench_require lftp rclone bc
bench_build upload_pool
pool=$build/bench/upload_pool

work=$(mktemp -d /tmp/tessaly-upload-bench.XXXXXX)
fault_pid=
# Host keys trusted by this run only: the stack makes new ones when it starts.
export XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_CONFIG_HOME"
cleanup() {
  stop_fault
  rm -rf "$work"
  rm -rf "${TESSALY_WEB_ROOT:?}/bench-$$"
}
trap cleanup EXIT

# One payload for every tool: the tree with its links followed, as a folder
# for lftp and rclone and as the package archive for the pool.
name=$(basename "$tree")
tar -C "$(dirname "$tree")" -chzf "$work/package.tar.gz" "$name" 2>/dev/null || true
mkdir -p "$work/payload"
tar -C "$work/payload" -xzf "$work/package.tar.gz"
payload=$work/payload/$name
files=$(find "$payload" -type f | wc -l)
folders=$(find "$payload" -type d | wc -l)
bytes=$(du -sb "$payload" | cut -f1)

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc -l | xargs printf '%.2f'; }
# Every tool gets its destination folder made beforehand (rclone reads it first,
# and this server answers a listing of a missing folder with 501): start_fault
# makes it.
# Runs a tool; a failure is reported with the tail of its output, the run goes on.
run() {
  local out=$1
  shift
  if ! "$@" >"$out" 2>&1; then
    echo "    $(basename "$out" .out) failed:" >&2
    tail -n 5 "$out" | sed 's/^/      /' >&2
  fi
}
count_commands() { grep -c ' > ' "$work/fault.log" || true; }
verbs() { sed -n 's/^[^>]* > \([A-Z]*\).*/\1/p' "$work/fault.log" | sort | uniq -c | sort -rn | awk '{printf "%s %s, ", $2, $1}'; }
check_tree() {
  local got
  got=$(find "$1" -type f 2>/dev/null | wc -l)
  [ "$got" -eq "$files" ] || echo "    WARNING: $got of $files files arrived"
}

declare -A secs cmds
echo "payload: $files files, $folders folders, $bytes bytes; $conns connections; FTP replies delayed $delay ms"
echo

# ---- FTP (fault server, delayed replies)
start_fault pool
t0=$(now)
TESSALY_BENCH_PASS=$TESSALY_FAULT_FTP_PASS run "$work/pool-ftp.out" "$pool" --protocol ftp \
  --host "$TESSALY_FAULT_FTP_HOST" --port "$fport" --user "$TESSALY_FAULT_FTP_USER" --folder "" --prefix pool \
  --package "$work/package.tar.gz" --threads "$conns"
t1=$(now)
secs[pool_ftp]=$(elapsed "$t0" "$t1"); cmds[pool_ftp]=$(count_commands); pool_verbs=$(verbs)
check_tree "$work/fault/pool"

start_fault lftp
t0=$(now)
LFTP_PASSWORD=$TESSALY_FAULT_FTP_PASS run "$work/lftp-ftp.out" lftp --env-password -u "$TESSALY_FAULT_FTP_USER" \
  -p "$fport" -e "set ftp:passive-mode on; mirror -R --parallel=$conns '$payload' lftp; quit" \
  "ftp://$TESSALY_FAULT_FTP_HOST"
t1=$(now)
secs[lftp_ftp]=$(elapsed "$t0" "$t1"); cmds[lftp_ftp]=$(count_commands); lftp_verbs=$(verbs)
check_tree "$work/fault/lftp"

start_fault rclone
t0=$(now)
run "$work/rclone-ftp.out" rclone copy "$payload" ":ftp:rclone" --transfers "$conns" --checkers "$conns" --ftp-host "$TESSALY_FAULT_FTP_HOST" \
  --ftp-port "$fport" --ftp-user "$TESSALY_FAULT_FTP_USER" --ftp-pass "$(rclone obscure "$TESSALY_FAULT_FTP_PASS")" \
  --config /dev/null
t1=$(now)
secs[rclone_ftp]=$(elapsed "$t0" "$t1"); cmds[rclone_ftp]=$(count_commands); rclone_verbs=$(verbs)
check_tree "$work/fault/rclone"

# ---- SFTP (the hosting stack's sshd)
dest=public_html/bench-$$
mkdir -p "$TESSALY_WEB_ROOT/bench-$$"/{pool,lftp,rclone}
chown -R "$TESSALY_WEB_USER" "$TESSALY_WEB_ROOT/bench-$$"
t0=$(now)
TESSALY_BENCH_PASS=$TESSALY_SFTP_PASS run "$work/pool-sftp.out" "$pool" --protocol sftp \
  --host "$TESSALY_SFTP_HOST" --port "$TESSALY_SFTP_PORT" --user "$TESSALY_SFTP_USER" --folder "$dest/" \
  --prefix pool --package "$work/package.tar.gz" --threads "$conns" --fingerprint "$TESSALY_SSH_HOSTKEY_FINGERPRINT"
t1=$(now)
secs[pool_sftp]=$(elapsed "$t0" "$t1")
check_tree "$TESSALY_WEB_ROOT/bench-$$/pool"

t0=$(now)
LFTP_PASSWORD=$TESSALY_SFTP_PASS run "$work/lftp-sftp.out" lftp --env-password -u "$TESSALY_SFTP_USER" -p "$TESSALY_SFTP_PORT" \
  -e "set sftp:connect-program 'ssh -a -x -o UserKnownHostsFile=$TESSALY_SSH_KNOWN_HOSTS -o StrictHostKeyChecking=yes'; mirror -R --parallel=$conns '$payload' '$dest/lftp'; quit" \
  "sftp://$TESSALY_SFTP_HOST"
t1=$(now)
secs[lftp_sftp]=$(elapsed "$t0" "$t1")
check_tree "$TESSALY_WEB_ROOT/bench-$$/lftp"

t0=$(now)
run "$work/rclone-sftp.out" rclone copy "$payload" ":sftp:$dest/rclone" --transfers "$conns" --checkers "$conns" --sftp-host "$TESSALY_SFTP_HOST" \
  --sftp-port "$TESSALY_SFTP_PORT" --sftp-user "$TESSALY_SFTP_USER" --sftp-pass "$(rclone obscure "$TESSALY_SFTP_PASS")" \
  --sftp-known-hosts-file "$TESSALY_SSH_KNOWN_HOSTS" --config /dev/null
t1=$(now)
secs[rclone_sftp]=$(elapsed "$t0" "$t1")
check_tree "$TESSALY_WEB_ROOT/bench-$$/rclone"

per_file() { echo "$1 / $files" | bc -l | xargs printf '%.2f'; }
printf '%-8s %-22s %9s %15s %12s\n' target tool seconds "tool/pool time" "cmds/file"
for proto in ftp sftp; do
  for tool in pool lftp rclone; do
    c=-
    [ "$proto" = ftp ] && c=$(per_file "${cmds[${tool}_$proto]}")
    printf '%-8s %-22s %9s %15s %12s\n' "$proto" "$tool" "${secs[${tool}_$proto]}" \
      "$(ratio "${secs[${tool}_$proto]}" "${secs[pool_$proto]}")" "$c"
  done
done
echo
echo "FTP commands by verb (whole run):"
echo "  pool:   $pool_verbs"
echo "  lftp:   $lftp_verbs"
echo "  rclone: $rclone_verbs"
echo
echo "Where the pool's time goes:"
sed 's/^/  ftp:  /' "$work/pool-ftp.out"
sed 's/^/  sftp: /' "$work/pool-sftp.out"
waits=$(echo "${cmds[pool_ftp]} * $delay / 1000 / $conns" | bc -l | xargs printf '%.2f')
echo "  ftp: ${cmds[pool_ftp]} replies x $delay ms spread over $conns connections = $waits s of reply waits per connection"
