#!/usr/bin/env bash
# The whole unattended installation of WordPress (Debian's wordpress package,
# links followed) with tessaly-install, beside the tools a user would
# otherwise take for the copying alone:
#   FTP   a private fault FTP server that waits 20 ms before every reply and
#         before it takes a new data connection (round trips per file are
#         counted from its log):
#         tessaly-install --target ftp   vs   lftp mirror -R --parallel=5
#                                        vs   rclone copy --transfers 5
#   SFTP  the hosting stack's sshd behind a relay that adds 20 ms to every
#         round trip (bench/delay_relay.py), and its web server for the tests:
#         tessaly-install --target sftp  vs   the same two; and with a
#         150 MB file more (streamed from the archive) vs lftp
#   local tessaly-install --target local vs   tar -xzf of the same payload
# For tessaly-install both the whole run and its upload (or copy) part are
# timed: the part from "Transferring Package"/"Unpacking files" to the next
# step, by the times in front of its plain progress lines. Prints seconds, ratios
# and peak memory (and, for the local installation, the peak memory with a
# 150 MB file more in the package, which must stay flat).
# Needs the hosting stack (tests/hosting/hostingctl start). Build folder:
# $TESSALY_BUILD or /tmp/tessaly-bench.
# Usage: bench/install.sh [ftp|sftp|local] [tree]
#        (BENCH_DELAY_MS=20, BENCH_CONNECTIONS=5, BENCH_RUNS=1)
. "$(dirname "$0")/lib.sh" "$@"
runs=${BENCH_RUNS:-1}
bench_require lftp rclone bc python3 /usr/bin/time
bench_build tessaly-install tessaly-pack
install=$build/tools/install/tessaly-install
pack=$build/tools/pack/tessaly-pack

work=$(mktemp -d /tmp/tessaly-install-bench.XXXXXX)
chmod 755 "$work"
fault_pid=
relay_pid=
site=bench-install-$$
cleanup() {
  stop_fault
  stop_relay
  rm -rf "$work" "${TESSALY_WEB_ROOT:?}/$site"
}
trap cleanup EXIT
export XDG_CONFIG_HOME=$work/config TMPDIR=$work/tmp
mkdir -p "$XDG_CONFIG_HOME" "$TMPDIR"

# One payload for every tool: the tree with its links followed, under its own
# top folder, as a folder for lftp, rclone and tar and packed for tessaly-install.
name=$(basename "$tree")
mkdir -p "$work/payload"
tar -C "$(dirname "$tree")" -chf - "$name" 2>/dev/null | tar -C "$work/payload" -xf -
payload=$work/payload/$name
tar -C "$work/payload" --owner=0 --group=0 -czf "$work/payload.tar.gz" "$name"
cat >"$work/manifest.json" <<JSON
{"product_name": "WordPress", "product_version": "bench", "package_id": 2002, "package_folder": "$name",
 "launch_page": "index.php", "flags": {"local_installation_allowed": true, "folder_name_may_change": true}}
JSON
"$pack" --manifest "$work/manifest.json" --payload "$work/payload.tar.gz" -o "$work/setup" >/dev/null
# The same tree with one large file more, for the memory check: the package
# four times the size, the number of files the same.
mkdir -p "$work/large"
cp -r "$payload" "$work/large/$name"
head -c $((150 * 1024 * 1024)) /dev/urandom >"$work/large/$name/large.bin"
tar -C "$work/large" --owner=0 --group=0 -czf "$work/large.tar.gz" "$name"
"$pack" --manifest "$work/manifest.json" --payload "$work/large.tar.gz" -o "$work/setup-large" >/dev/null
files=$(find "$payload" -type f | wc -l)
bytes=$(du -sb "$payload" | cut -f1)

bench_target ftp && start_fault
mkdir -p "$TESSALY_WEB_ROOT/$site"
chown "$TESSALY_WEB_USER" "$TESSALY_WEB_ROOT/$site"

# part OUT FIRST: seconds from the plain line FIRST to the next step's line,
# by the times tessaly-install writes in front of its lines.
part() {
  python3 - "$1" "$2" <<'PY'
import re, sys
def seconds(stamp):
    h, m, s = stamp.split(":")
    return int(h) * 3600 + int(m) * 60 + float(s)
begin = None
for line in open(sys.argv[1]):
    m = re.match(r"\[(\d+:\d+:[\d.]+)\] (.*)$", line.rstrip("\n"))
    if not m:
        continue
    stamp, text = m.groups()
    if begin is None:
        if text == sys.argv[2]:
            begin = seconds(stamp)
    elif not text.startswith(" ") and not text.startswith("warning"):
        print("%.2f" % (seconds(stamp) - begin))
        break
PY
}
# measure LABEL COMMAND...: wall seconds (mean of the runs) and peak memory (KB) of the last run.
declare -A secs peak upload
measure() {
  local label=$1
  shift
  local total=0 out=$work/$label.out
  for _ in $(seq "$runs"); do
    [ -z "${before_each:-}" ] || eval "$before_each"
    local t0 t1
    t0=$(date +%s.%N)
    if ! /usr/bin/time -f '%M' -o "$work/$label.mem" "$@" >"$out" 2>&1; then
      echo "  $label failed:" >&2
      tail -n 5 "$out" | sed 's/^/    /' >&2
    fi
    t1=$(date +%s.%N)
    total=$(echo "$total + $t1 - $t0" | bc -l)
  done
  secs[$label]=$(echo "$total / $runs" | bc -l | xargs printf '%.2f')
  peak[$label]=$(tail -n 1 "$work/$label.mem")
}
# measure_install LABEL COMMAND...: the same for tessaly-install; also the
# upload (or copy) part of the last run, from its plain progress lines.
measure_install() {
  local label=$1
  shift
  local total=0
  for _ in $(seq "$runs"); do
    [ -z "${before_each:-}" ] || eval "$before_each"
    local t0 t1
    t0=$(date +%s.%N)
    /usr/bin/time -f '%M' -o "$work/$label.mem" "$@" --progress lines >"$work/$label.lines" 2>&1 || true
    t1=$(date +%s.%N)
    total=$(echo "$total + $t1 - $t0" | bc -l)
    grep -q "Installed " "$work/$label.lines" || { echo "  $label failed:" >&2; tail -n 5 "$work/$label.lines" >&2; }
  done
  secs[$label]=$(echo "$total / $runs" | bc -l | xargs printf '%.2f')
  peak[$label]=$(tail -n 1 "$work/$label.mem")
  upload[$label]=$(part "$work/$label.lines" "$copy_line")
}
check_tree() {
  local got
  got=$(find "$1" -type f 2>/dev/null | wc -l || true)
  [ "$got" -eq "$files" ] || echo "  WARNING: $got of $files files arrived in $1"
}

echo "payload: $files files, $bytes bytes; $conns connections; FTP replies and data connections delayed" \
  "$delay ms, SFTP $delay ms per round trip (relay); $runs run(s) each"

# ---- FTP
if bench_target ftp; then
copy_line="Transferring Package"
before_each=start_fault
TESSALY_PASSWORD=$TESSALY_FAULT_FTP_PASS measure_install install_ftp "$install" --target ftp \
  --host "$TESSALY_FAULT_FTP_HOST" --port "$fport" --user "$TESSALY_FAULT_FTP_USER" --folder tessaly \
  --no-web-server --allow-plain-ftp --connections "$conns" "$work/setup"
check_tree "$work/fault/tessaly/$name"
trips_install=$(round_trips)
LFTP_PASSWORD=$TESSALY_FAULT_FTP_PASS measure lftp_ftp lftp --env-password -u "$TESSALY_FAULT_FTP_USER" -p "$fport" \
  -e "set ftp:passive-mode on; mirror -R --parallel=$conns '$payload' lftp; quit" "ftp://$TESSALY_FAULT_FTP_HOST"
check_tree "$work/fault/lftp"
trips_lftp=$(round_trips)
before_each='start_fault; mkdir -p "$work/fault/rclone"'
measure rclone_ftp rclone copy "$payload" ":ftp:rclone" --transfers "$conns" --checkers "$conns" \
  --ftp-host "$TESSALY_FAULT_FTP_HOST" --ftp-port "$fport" --ftp-user "$TESSALY_FAULT_FTP_USER" \
  --ftp-pass "$(rclone obscure "$TESSALY_FAULT_FTP_PASS")" --config /dev/null
check_tree "$work/fault/rclone"
fi

# ---- SFTP
if bench_target sftp; then
copy_line="Transferring Package"
start_relay
dest=$TESSALY_FTP_WEB_FOLDER/$site
before_each='rm -rf "${TESSALY_WEB_ROOT:?}/$site/"*'
TESSALY_PASSWORD=$TESSALY_SFTP_PASS measure_install install_sftp "$install" --target sftp \
  --host "$TESSALY_SFTP_HOST" --port "$relay_port" --user "$TESSALY_SFTP_USER" --folder "$dest/tessaly" \
  --trust-host-key "$TESSALY_SSH_HOSTKEY_FINGERPRINT" --connections "$conns" "$work/setup"
check_tree "$TESSALY_WEB_ROOT/$site/tessaly/$name"
LFTP_PASSWORD=$TESSALY_SFTP_PASS measure lftp_sftp lftp --env-password -u "$TESSALY_SFTP_USER" -p "$relay_port" \
  -e "set sftp:connect-program 'ssh -a -x -o UserKnownHostsFile=$relay_known_hosts -o StrictHostKeyChecking=yes'; mirror -R --parallel=$conns '$payload' '$dest/lftp'; quit" \
  "sftp://$TESSALY_SFTP_HOST"
check_tree "$TESSALY_WEB_ROOT/$site/lftp"
measure rclone_sftp rclone copy "$payload" ":sftp:$dest/rclone" --transfers "$conns" --checkers "$conns" \
  --sftp-host "$TESSALY_SFTP_HOST" --sftp-port "$relay_port" --sftp-user "$TESSALY_SFTP_USER" \
  --sftp-pass "$(rclone obscure "$TESSALY_SFTP_PASS")" --sftp-known-hosts-file "$relay_known_hosts" \
  --config /dev/null
check_tree "$TESSALY_WEB_ROOT/$site/rclone"
# The same with the 150 MB file more: one large file streamed from the archive.
before_each='rm -rf "${TESSALY_WEB_ROOT:?}/$site/"*'
TESSALY_PASSWORD=$TESSALY_SFTP_PASS measure_install install_sftp_large "$install" --target sftp \
  --host "$TESSALY_SFTP_HOST" --port "$relay_port" --user "$TESSALY_SFTP_USER" --folder "$dest/tessaly" \
  --trust-host-key "$TESSALY_SSH_HOSTKEY_FINGERPRINT" --connections "$conns" "$work/setup-large"
LFTP_PASSWORD=$TESSALY_SFTP_PASS measure lftp_sftp_large lftp --env-password -u "$TESSALY_SFTP_USER" -p "$relay_port" \
  -e "set sftp:connect-program 'ssh -a -x -o UserKnownHostsFile=$relay_known_hosts -o StrictHostKeyChecking=yes'; mirror -R --parallel=$conns '$work/large/$name' '$dest/lftp'; quit" \
  "sftp://$TESSALY_SFTP_HOST"
rm -rf "${TESSALY_WEB_ROOT:?}/$site/"*
fi

# ---- local
if bench_target local; then
copy_line="Unpacking files"
before_each='rm -rf "${work:?}/local" && mkdir -p "$work/local"'
measure_install install_local "$install" --target local --folder "$work/local" --no-web-server "$work/setup"
check_tree "$work/local/$name"
measure tar_local tar -xzf "$work/payload.tar.gz" -C "$work/local"
check_tree "$work/local/$name"
before_each='rm -rf "${work:?}/local" && mkdir -p "$work/local"'
measure install_local_large "$install" --progress none --target local --folder "$work/local" --no-web-server \
  "$work/setup-large"
fi
before_each=

echo
if [ -n "${trips_install:-}" ]; then
  echo "FTP round trips per file (delayed replies + data connections, from the server's log):" \
    "tessaly-install $(echo "$trips_install / $files" | bc -l | xargs printf '%.2f')," \
    "lftp $(echo "$trips_lftp / $files" | bc -l | xargs printf '%.2f')"
fi
for proto in ftp sftp; do
  [ -n "${secs[install_$proto]:-}" ] || continue
  echo "$proto: tessaly-install whole run / lftp: $(ratio "${secs[install_$proto]}" "${secs[lftp_$proto]}")"
done
printf '%-6s %-26s %9s %14s %12s\n' target tool seconds "ratio to ours" "peak KB"
for proto in ftp sftp; do
  bench_target "$proto" || continue
  printf '%-6s %-26s %9s %14s %12s\n' "$proto" "tessaly-install (whole)" "${secs[install_$proto]}" "" \
    "${peak[install_$proto]}"
  printf '%-6s %-26s %9s %14s %12s\n' "$proto" "tessaly-install (upload)" "${upload[install_$proto]}" "1.00" ""
  for tool in lftp rclone; do
    printf '%-6s %-26s %9s %14s %12s\n' "$proto" "$tool" "${secs[${tool}_$proto]}" \
      "$(ratio "${secs[${tool}_$proto]}" "${upload[install_$proto]}")" "${peak[${tool}_$proto]}"
  done
done
if bench_target sftp; then
printf '%-6s %-26s %9s %14s %12s\n' sftp "tessaly-install +150 MB" "${secs[install_sftp_large]}" "" \
  "${peak[install_sftp_large]}"
printf '%-6s %-26s %9s %14s %12s\n' sftp "  its upload" "${upload[install_sftp_large]}" "1.00" ""
printf '%-6s %-26s %9s %14s %12s\n' sftp "lftp +150 MB" "${secs[lftp_sftp_large]}" \
  "$(ratio "${secs[lftp_sftp_large]}" "${upload[install_sftp_large]}")" "${peak[lftp_sftp_large]}"
fi
bench_target local || exit 0
printf '%-6s %-26s %9s %14s %12s\n' local "tessaly-install (whole)" "${secs[install_local]}" "" "${peak[install_local]}"
printf '%-6s %-26s %9s %14s %12s\n' local "tessaly-install (copy)" "${upload[install_local]}" "1.00" ""
printf '%-6s %-26s %9s %14s %12s\n' local "tar -xzf" "${secs[tar_local]}" \
  "$(ratio "${secs[tar_local]}" "${upload[install_local]}")" "${peak[tar_local]}"
printf '%-6s %-26s %9s %14s %12s\n' local "tessaly-install, +150 MB" "${secs[install_local_large]}" "" \
  "${peak[install_local_large]}"
echo
echo "ratio to ours: the tool's seconds / tessaly-install's upload (or copy) part; above 1 means ours is faster."
echo "local whole run / tar: $(ratio "${secs[install_local]}" "${secs[tar_local]}");" \
  "peak memory with a 150 MB file more / without: $(ratio "${peak[install_local_large]}" "${peak[install_local]}")"
