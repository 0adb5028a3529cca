# shellcheck shell=bash
# Shared by the end-to-end tests of tessaly-install: the hosting stack's
# variables, a private configuration folder, packages built with
# tessaly-pack, and checks of what ended up on the server.
# Sourced by scripts that are run as: SCRIPT TESSALY_INSTALL TESSALY_PACK

set -uo pipefail
install_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root_dir=$(cd "$install_dir/../.." && pwd)
hosting_dir=$root_dir/tests/hosting
# shellcheck source=../hosting/testlib.sh
. "$hosting_dir/testlib.sh"

TESSALY_INSTALL=${1:?tessaly-install}
TESSALY_PACK=${2:?tessaly-pack}

env_file=${TESSALY_HOSTING_ENV:-/tmp/tessaly-hosting.env}
[ -r "$env_file" ] || skip_test "no hosting stack ($env_file); start it with tests/hosting/hostingctl start"
set -a
# shellcheck disable=SC1090
. "$env_file"
set +a
[ -d "${TESSALY_WEB_ROOT:-}" ] || skip_test "the hosting stack's web root is missing"

# Everything of this run: packages, logs, the configuration folder. It must
# be readable by the web account for the local installations run as it.
work=$(mktemp -d /tmp/tessaly-install-test.XXXXXX)
chmod 755 "$work"
served=()
cleanup() {
    stop_fault_server
    for folder in "${served[@]}"; do
        rm -rf "${TESSALY_WEB_ROOT:?}/$folder"
    done
    if [ -n "${TESSALY_KEEP_TEST_FILES:-}" ]; then
        echo "kept: $work" >&2
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT
export XDG_CONFIG_HOME=$work/config
# The install journals of this run's installations stay with it.
export XDG_STATE_HOME=$work/state
mkdir -p "$XDG_CONFIG_HOME" "$work/config-web"
# The stack's vsftpd as a server the user trusted before: its certificate is
# pinned, so FTP installations go over TLS without the certificate question.
trust_hosting_ftp() {
    [ -n "${TESSALY_FTP_TLS_PIN:-}" ] || return 0
    mkdir -p "$1/tessaly"
    echo "$TESSALY_FTP_HOST:$TESSALY_FTP_PORT $TESSALY_FTP_TLS_PIN" >>"$1/tessaly/trusted_hosts"
}
trust_hosting_ftp "$XDG_CONFIG_HOME"
trust_hosting_ftp "$work/config-web"
mkdir -p "$work/state-web"
chown -R "$TESSALY_WEB_USER" "$work/config-web" "$work/state-web"
# Each run's private folder and log go here; local installations run as the
# web account, which needs to write there too.
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR"
chmod 1777 "$TMPDIR"
unset TESSALY_PASSWORD TESSALY_WEB_PASSWORD

# A folder below the web root for one installation, removed at the end.
new_site() {
    local name
    name="e2e-$1-$$-$RANDOM"
    served+=("$name")
    echo "$name"
}

# pack_demo OUTPUT [FLAGS_JSON] [with-config]: the sample application with a
# top folder, its manifest's permissions in the file modes, packed by
# tessaly-pack; FLAGS_JSON (e.g. '{"encoded_files": true}') is added to the
# manifest's flags. Its configuration files stay in only with "with-config"
# (with them the wizard goes on to the configuration tool).
pack_demo() {
    local stage=$work/demo-stage
    rm -rf "$stage"
    mkdir -p "$stage"
    cp -r "$root_dir/examples/demo-app" "$stage/demo-notes"
    python3 - "$root_dir/examples/demo.manifest.json" "$stage" "${2:-{\}}" "${3:-}" <<'PY' || return 1
import json, os, sys
manifest_path, stage = sys.argv[1], sys.argv[2]
flags = json.loads(sys.argv[3])
base = os.path.dirname(manifest_path)
m = json.load(open(manifest_path))
for path, mode in m.get("permissions", {}).items():
    os.chmod(os.path.join(stage, "demo-notes", path.rstrip("/")), int(mode, 8))
# The payload carries the application under its top folder; the manifest's
# other files are named from here.
m.pop("app", None)
if sys.argv[4] != "with-config":
    m.pop("config_files", None)
for key in ("licence", "readme", "notes", "translations"):
    if key in m:
        m[key] = os.path.join(base, m[key])
for key in ("pictures", "catalogs"):
    m[key] = {k: os.path.join(base, v) for k, v in m.get(key, {}).items()}
m.setdefault("flags", {}).update(flags)
json.dump(m, open(os.path.join(stage, "manifest.json"), "w"))
PY
    tar -C "$stage" --owner=0 --group=0 -czf "$stage/payload.tar.gz" demo-notes || return 1
    "$TESSALY_PACK" --manifest "$stage/manifest.json" --payload "$stage/payload.tar.gz" -o "$1" >/dev/null
}

# pack_wordpress OUTPUT: Debian's WordPress with its links followed, a
# configuration of its own, packed with tests/install/wordpress.manifest.json.
pack_wordpress() {
    local stage=$work/wordpress-stage
    rm -rf "$stage"
    mkdir -p "$stage"
    tar -C /usr/share -chf - wordpress 2>/dev/null | tar -C "$stage" -xf - || return 1
    # Debian's wp-config.php looks for /etc/wordpress; the installed copy
    # must stand on its own.
    sed -e "s/database_name_here/tessaly_e2e/" -e "s/username_here/tessaly/" \
        -e "s/password_here/not-a-real-password/" "$stage/wordpress/wp-config-sample.php" \
        >"$stage/wordpress/wp-config.php"
    rm -f "$stage/wordpress/.htaccess"
    python3 - "$install_dir/wordpress.manifest.json" "$stage/wordpress" <<'PY' || return 1
import json, os, sys
m = json.load(open(sys.argv[1]))
for path, mode in m.get("permissions", {}).items():
    os.chmod(os.path.join(sys.argv[2], path.rstrip("/")), int(mode, 8))
PY
    tar -C "$stage" --owner=0 --group=0 -czf "$stage/payload.tar.gz" wordpress || return 1
    "$TESSALY_PACK" --manifest "$install_dir/wordpress.manifest.json" --payload "$stage/payload.tar.gz" \
        -o "$1" >/dev/null
}

# run_install LOG ARGS...: tessaly-install with plain log lines; its status.
run_install() {
    local log=$1
    shift
    "$TESSALY_INSTALL" --progress lines "$@" >"$log" 2>&1
}

# run_as_web LOG ARGS...: the same as the web account (local installations
# into its own web folder, as its owner would).
run_as_web() {
    local log=$1
    shift
    runuser -u "$TESSALY_WEB_USER" -- env XDG_CONFIG_HOME="$work/config-web" XDG_STATE_HOME="$work/state-web" \
        TMPDIR="$TMPDIR" \
        "$TESSALY_INSTALL" --progress lines "$@" >"$log" 2>&1
}

show_log() {
    echo "---- $1" >&2
    cat "$1" >&2
}

# mode_of PATH: the permission bits in octal.
mode_of() {
    stat -c %a "$1"
}

# http_status URL
http_status() {
    curl -s -o /dev/null -w '%{http_code}' "$1"
}

# no_work_folders DIR: the installer's work folders are gone.
no_work_folders() {
    [ -z "$(find "$1" -maxdepth 2 -name 'kdr-work-dir-*' 2>/dev/null)" ]
}

# same_tree A B: the same files with the same contents (modes aside).
same_tree() {
    diff -r "$1" "$2" >/dev/null
}

# saved_installation [CONFIG]: the program's record of the installation for
# a later run.
saved_installation() {
    grep -rqsF "package_uploaded=1" "${1:-$XDG_CONFIG_HOME}/Quarvel"
}
