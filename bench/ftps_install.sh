#!/usr/bin/env bash
# The unattended installation of WordPress (Debian's wordpress package, links
# followed) over FTP with TLS into the hosting stack's vsftpd on loopback,
# its certificate pinned as a user who trusted it once would have it, without
# a web server: the upload pool's TLS handshakes per data connection and the
# transfer loop's polling are what it measures. Prints, per run and as the
# median, the wall time and the CPU time (user, system) of tessaly-install.
# Needs the hosting stack (tests/hosting/hostingctl start) with TLS on vsftpd.
# Usage: bench/ftps_install.sh [tree]   (BENCH_RUNS=5, TESSALY_BUILD)
. "$(dirname "$0")/lib.sh" ftp "$@"
runs=${BENCH_RUNS:-5}
bench_require bc /usr/bin/time
[ -n "${TESSALY_FTP_TLS_PIN:-}" ] || { echo "the stack's vsftpd offers no TLS: restart the stack" >&2; exit 1; }
bench_build tessaly-install tessaly-pack
install=$build/tools/install/tessaly-install
pack=$build/tools/pack/tessaly-pack

work=$(mktemp -d /tmp/tessaly-ftps-bench.XXXXXX)
chmod 755 "$work"
site=bench-ftps-$$
cleanup() { rm -rf "$work" "${TESSALY_WEB_ROOT:?}/$site"; }
trap cleanup EXIT
export XDG_CONFIG_HOME=$work/config TMPDIR=$work/tmp
mkdir -p "$XDG_CONFIG_HOME/tessaly" "$TMPDIR"
echo "$TESSALY_FTP_HOST:$TESSALY_FTP_PORT $TESSALY_FTP_TLS_PIN" >"$XDG_CONFIG_HOME/tessaly/trusted_hosts"

name=$(basename "$tree")
mkdir -p "$work/payload"
tar -C "$(dirname "$tree")" -chf - "$name" 2>/dev/null | tar -C "$work/payload" -xf -
tar -C "$work/payload" --owner=0 --group=0 -czf "$work/payload.tar.gz" "$name"
cat >"$work/manifest.json" <<JSON
{"product_name": "WordPress", "product_version": "bench", "package_id": 2002, "package_folder": "$name",
 "launch_page": "index.php", "flags": {"folder_name_may_change": true}}
JSON
"$pack" --manifest "$work/manifest.json" --payload "$work/payload.tar.gz" -o "$work/setup" --no-driver >/dev/null
files=$(find "$work/payload/$name" -type f | wc -l)

walls=()
cpus=()
printf '%-5s %8s %8s %8s\n' run wall user system
for run in $(seq "$runs"); do
  rm -rf "${TESSALY_WEB_ROOT:?}/$site"
  start=$(date +%s.%N)
  TESSALY_PASSWORD=$TESSALY_FTP_PASS /usr/bin/time -f "%U %S" -o "$work/time" "$install" --progress lines \
    --target ftp --host "$TESSALY_FTP_HOST" --port "$TESSALY_FTP_PORT" --user "$TESSALY_FTP_USER" \
    --folder "$TESSALY_FTP_WEB_FOLDER/$site" --no-web-server --connections "$conns" "$work/setup" \
    >"$work/run.log" 2>&1 || { cat "$work/run.log" >&2; exit 1; }
  end=$(date +%s.%N)
  arrived=$(find "$TESSALY_WEB_ROOT/$site/$name" -type f | wc -l)
  [ "$arrived" -eq "$files" ] || { echo "run $run: $arrived of $files files arrived" >&2; exit 1; }
  read -r user system <"$work/time"
  wall=$(echo "$end - $start" | bc)
  printf '%-5s %8.2f %8.2f %8.2f\n' "$run" "$wall" "$user" "$system"
  walls+=("$wall")
  cpus+=("$(echo "$user + $system" | bc)")
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
echo "FTPS, $files files, $conns connections, $runs runs: median wall $(median "${walls[@]}") s," \
  "median CPU (user+system) $(median "${cpus[@]}") s"
