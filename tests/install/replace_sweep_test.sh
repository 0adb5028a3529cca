#!/usr/bin/env bash
# The replace protocol stopped at every step in turn. An earlier installation
# of the sample application, whose owner changed five of its files, added
# three and made one readable by the owner alone (0600), is installed over
# again and stopped:
#   kill     SIGKILL at evenly spaced moments of the run (every target);
#   hang     SIGKILL while the fault FTP server holds the N-th command of a
#            kind unanswered: exactly between two steps;
#   refuse   the fault FTP server refuses the N-th command of a kind;
#   fs       the N-th rename, mkdir, create, write, unlink or rmdir below
#            the local folder fails (ENOSPC, EXDEV, EACCES) or kills the
#            program right before or right after it (fault_shim.c).
# Each stop is followed once by a rollback and, from the same stop afresh,
# once by a continue, both by the next run (--earlier-run); a refused or
# failed step also once by the run's own retry (--retries). The rollback
# must leave the snapshot (paths, modes, SHA-256), the continue and the
# retry the package's files plus the owner's. The table counts lost,
# changed, extra files and other modes, false successes (exit 0 with
# another tree) and failed recoveries; every column must be 0.
# Usage: replace_sweep_test.sh TESSALY_INSTALL TESSALY_PACK FAULT_SHIM
# SWEEP_FULL=1 tries every N of every kind (a longer run); otherwise the
# first, a middle and the last. SWEEP_TARGETS picks targets, SWEEP_KINDS the
# fault server's command kinds, SWEEP_KILLS the number of timed kills.
. "$(dirname "$0")/lib.sh"

shim=${3:?fault_shim.so}
snapshot_tool="/usr/bin/python3 $install_dir/sweep_snapshot.py"
installer=$work/demo-setup
pack_demo "$installer" || { not_ok "pack the sample application"; finish; exit 1; }
stage=$work/demo-stage/demo-notes

# The owner's site and what the two recoveries must leave.
template=$work/owner-site
mkdir -p "$template"
cp -a "$stage" "$template/demo-notes"
for name in about.php config.php index.php style.css install/post-install.php; do
    echo "/* the owner's own change */" >>"$template/demo-notes/$name"
done
chmod 600 "$template/demo-notes/lib.php"
echo "notes of the site's owner" >"$template/demo-notes/owner-notes.txt"
mkdir -p "$template/demo-notes/owner"
echo "the owner's page" >"$template/demo-notes/owner/page.html"
echo "the owner's data" >"$template/demo-notes/data/owner.dat"
$snapshot_tool take "$template" "$work/want-rollback.json"
installed=$work/installed-site
cp -a "$template" "$installed"
cp -a "$stage/." "$installed/demo-notes/"
$snapshot_tool take "$installed" "$work/want-continue.json"

full=${SWEEP_FULL:-}
fault_dir=$work/fault
fault_control=$fault_dir/control.json

# set_faults JSON: the fault server's faults from its next command on.
set_faults() {
    [ -d "$fault_dir" ] || return 0
    echo "$1" >"$fault_control.tmp"
    mv -f "$fault_control.tmp" "$fault_control"
}

# new_point TARGET: a fresh copy of the owner's site; sets dir (the local
# path of the upload folder) and folder (the --folder value).
point_number=0
new_point() {
    point_number=$((point_number + 1))
    stopped_ok=0
    : >"$work/point-logs"
    rm -rf "$XDG_STATE_HOME/tessaly"
    case $1 in
    local)
        dir=$work/local/site-$point_number
        folder=$dir
        ;;
    ftp | sftp)
        local site
        site=$(new_site "sweep-$1-$point_number")
        dir=$TESSALY_WEB_ROOT/$site
        folder=$TESSALY_FTP_WEB_FOLDER/$site
        ;;
    fault)
        dir=$fault_dir/root/site-$point_number
        folder=site-$point_number
        ;;
    esac
    mkdir -p "$dir"
    cp -a "$template/." "$dir/"
    case $1 in ftp | sftp) chown -R "$TESSALY_WEB_USER:" "$dir" ;; esac
}

# command_for TARGET: the command line (in cmd) and password (in pass).
command_for() {
    pass=$TESSALY_FTP_PASS
    case $1 in
    local)
        cmd=("$TESSALY_INSTALL" --progress lines --target local --folder "$folder")
        ;;
    ftp)
        cmd=("$TESSALY_INSTALL" --progress lines --password-fd 3 --target ftp --host "$TESSALY_FTP_HOST"
            --port "$TESSALY_FTP_PORT" --user "$TESSALY_FTP_USER" --folder "$folder")
        ;;
    sftp)
        cmd=("$TESSALY_INSTALL" --progress lines --password-fd 3 --target sftp --host "$TESSALY_SFTP_HOST"
            --port "$TESSALY_SFTP_PORT" --user "$TESSALY_SFTP_USER" --folder "$folder"
            --trust-host-key "$TESSALY_SSH_HOSTKEY_FINGERPRINT")
        ;;
    fault)
        pass=tessaly-pass-1
        cmd=("$TESSALY_INSTALL" --progress lines --password-fd 3 --target ftp --host 127.0.0.5
            --port "$FAULT_PORT" --user tessaly --folder "$folder" --allow-plain-ftp)
        ;;
    esac
    cmd+=(--no-web-server --overwrite yes --connections 2)
}

# run_now TARGET LOG ARGS...: a whole run; its status.
run_now() {
    local target=$1 log=$2
    shift 2
    command_for "$target"
    echo "$log" >>"$work/point-logs"
    "${cmd[@]}" "$@" "$installer" >"$log" 2>&1 3<<<"$pass"
}

# start_run TARGET LOG ARGS...: a run in the background, its pid in pid.
start_run() {
    local target=$1 log=$2
    shift 2
    command_for "$target"
    "${cmd[@]}" "$@" "$installer" >"$log" 2>&1 3<<<"$pass" &
    pid=$!
}

# A run that finished before it could be stopped has nothing to roll back.
kill_run() {
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null && stopped_ok=1
}

# stopped STATUS: notes whether the stopped run finished all the same.
stopped() {
    [ "$1" -eq 0 ] && stopped_ok=1
    return 0
}

# The table: one row per target and kind of stop.
declare -A rows
row_order=()
# tally ROW RECOVERY STATUS WANT LOG: compares the tree with the wanted
# snapshot (rollback or continue) and counts the point.
tally() {
    local row=$1 recovery=$2 status=$3 want=$4 log=$5
    local counts lost changed modes extra false_ok=0 failed=0
    $snapshot_tool take "$dir" "$work/got.json"
    # An installation killed once it had finished is finished, never undone:
    # its rollback says so and leaves the installed tree; so does one that
    # finished in spite of the stop.
    if [ "$recovery" = rollback ] && grep -q "had finished before it was stopped" "$log"; then
        want=$work/want-continue.json
        status=0
    fi
    if [ "$stopped_ok" = 1 ]; then
        want=$work/want-continue.json
    fi
    # Nothing to roll back is true of a run killed before it changed
    # anything and of one killed after it had finished.
    if [ "$recovery" = rollback ] && grep -q "nothing to roll back" "$log" &&
        [ "$($snapshot_tool compare "$work/want-continue.json" "$work/got.json" /dev/null 2>/dev/null)" = "0 0 0 0" ]; then
        want=$work/want-continue.json
    fi
    # A server that refuses permission commands: the run names the modes to
    # set by hand, and only those may differ.
    cat $(cat "$work/point-logs") 2>/dev/null | sed -n 's/^ *\([0-7]\{3,4\}\) \(.*[^ ]\) *$/demo-notes\/\2/p' |
        sed 's:/$::' >"$work/told-modes.txt"
    counts=$($snapshot_tool compare "$want" "$work/got.json" "$work/told-modes.txt" 2>"$work/diff.txt")
    read -r lost changed modes extra <<<"$counts"
    if [ "$status" -ne 0 ]; then
        failed=1
    elif [ "$counts" != "0 0 0 0" ]; then
        false_ok=1
    fi
    if [ "$counts" != "0 0 0 0" ] || [ "$status" -ne 0 ]; then
        echo "# $row, $recovery: exit $status, lost $lost, changed $changed, modes $modes, extra $extra" >&2
        cat "$work/diff.txt" >&2
        tail -n 5 "$log" | sed 's/^/#   /' >&2
        [ -n "${SWEEP_SHOW_LOGS:-}" ] && cat "$log" >&2
    fi
    if [ -z "${rows[$row]:-}" ]; then
        rows[$row]="0 0 0 0 0 0 0"
        row_order+=("$row")
    fi
    local points l c m e f x
    read -r points l c m e f x <<<"${rows[$row]}"
    rows[$row]="$((points + 1)) $((l + lost)) $((c + changed)) $((m + modes)) $((e + extra)) $((f + false_ok)) $((x + failed))"
    # A point whose recovery failed leaves its journal: the next point
    # starts without it.
    rm -rf "$XDG_STATE_HOME/tessaly"
}

# retried TARGET ROW STATUS: a run that retried what failed must have
# installed; a failure it could not get past is then continued by the next
# run, which must.
retried() {
    local target=$1 row=$2 status=$3
    if [ "$status" -eq 0 ]; then
        tally "$row" retry 0 "$work/want-continue.json" "$work/retried.log"
        return
    fi
    set_faults '{}'
    run_now "$target" "$work/recovery.log" --earlier-run continue
    tally "$row" retry+continue $? "$work/want-continue.json" "$work/recovery.log"
}

# The N to try of a count: all with SWEEP_FULL, else the first, a middle
# and the last.
numbers() {
    local count=$1
    [ "$count" -gt 0 ] || return 0
    if [ -n "$full" ]; then
        seq 1 "$count"
    else
        printf '%s\n' 1 $(((count + 1) / 2)) "$count" | sort -nu
    fi
}

# --- Killed at evenly spaced moments, then the next run rolls back or continues.
sweep_kills() {
    local target=$1 moments=${SWEEP_KILLS:-10}
    new_point "$target"
    local begin end
    begin=$(date +%s%N)
    run_now "$target" "$work/clean.log"
    local status=$?
    end=$(date +%s%N)
    tally "$target clean run" continue "$status" "$work/want-continue.json" "$work/clean.log"
    local total_ms=$(((end - begin) / 1000000))
    for i in $(seq 1 "$moments"); do
        local at_ms=$((total_ms * i / (moments + 1)))
        for recovery in rollback continue; do
            new_point "$target"
            start_run "$target" "$work/killed.log"
            sleep "$(printf '%d.%03d' $((at_ms / 1000)) $((at_ms % 1000)))"
            kill_run
            run_now "$target" "$work/recovery.log" --earlier-run "$recovery"
            tally "$target kill" "$recovery" $? "$work/want-$recovery.json" "$work/recovery.log"
        done
    done
}

# --- The fault FTP server: each command kind refused, or held unanswered
# while the program is killed, at its N-th occurrence.
sweep_fault_server() {
    mkdir -p "$fault_dir"
    echo '{}' >"$fault_control"
    start_fault_server "$fault_dir" --control "$fault_control" || {
        not_ok "start the fault server"
        return
    }
    new_point fault
    : >"$fault_dir/ftpd.log"
    run_now fault "$work/clean.log"
    tally "fault clean run" continue $? "$work/want-continue.json" "$work/clean.log"
    local kind
    declare -A counts
    local seen=""
    for kind in STOR RNFR RNTO DELE MKD RMD SITE LIST; do
        counts[$kind]=$(grep -cE "> $kind( |$)" "$fault_dir/ftpd.log")
        seen="$seen $kind ${counts[$kind]}"
    done
    echo "# commands of a whole run:$seen"
    for kind in ${SWEEP_KINDS:-STOR RNFR RNTO DELE MKD RMD SITE LIST}; do
        local rule=$kind
        [ "$kind" = SITE ] && rule=CHMOD
        for n in $(numbers "${counts[$kind]}"); do
            # Refused: the next run rolls back or continues; or the run's
            # own retry goes on.
            for recovery in rollback continue; do
                new_point fault
                set_faults "{\"refuse\": [\"$rule:*:550:nth=$n\"]}"
                run_now fault "$work/refused.log" --retries 0
                stopped $?
                set_faults '{}'
                run_now fault "$work/recovery.log" --earlier-run "$recovery"
                tally "fault refuse $kind" "$recovery" $? "$work/want-$recovery.json" "$work/recovery.log"
            done
            new_point fault
            set_faults "{\"refuse\": [\"$rule:*:550:nth=$n\"]}"
            run_now fault "$work/retried.log" --retries 2
            retried fault "fault refuse $kind" $?
            set_faults '{}'

            # Held unanswered, killed, then the next run.
            for recovery in rollback continue; do
                new_point fault
                set_faults "{\"refuse\": [\"$rule:*:550:nth=$n:hang\"]}"
                : >"$fault_dir/ftpd.log"
                start_run fault "$work/killed.log"
                for _ in $(seq 600); do
                    grep -q "hanging on" "$fault_dir/ftpd.log" && break
                    kill -0 "$pid" 2>/dev/null || break
                    sleep 0.02
                done
                kill_run
                set_faults '{}'
                run_now fault "$work/recovery.log" --earlier-run "$recovery"
                tally "fault hang $kind" "$recovery" $? "$work/want-$recovery.json" "$work/recovery.log"
            done
        done
    done
    set_faults '{}'
    stop_fault_server
}

# --- The local file system failing, or the program killed, at each call.
sweep_file_system() {
    new_point local
    local counts_file=$work/fs-counts.txt
    TESSALY_FAULT_UNDER=$dir TESSALY_FAULT_COUNT=$counts_file LD_PRELOAD=$shim \
        run_now local "$work/clean.log"
    tally "local clean run" continue $? "$work/want-continue.json" "$work/clean.log"
    local op count
    echo "# calls of a whole run below the folder: $(tr '\n' ' ' <"$counts_file")"
    while read -r op count; do
        for n in $(numbers "$count"); do
            for how in ENOSPC EXDEV EACCES; do
                for recovery in rollback continue; do
                    new_point local
                    TESSALY_FAULT_UNDER=$dir TESSALY_FAULT_OP=$op TESSALY_FAULT_AT=$n TESSALY_FAULT_ERRNO=$how \
                        LD_PRELOAD=$shim run_now local "$work/failed.log" --retries 0
                    stopped $?
                    run_now local "$work/recovery.log" --earlier-run "$recovery"
                    tally "local fs $op fails" "$recovery" $? "$work/want-$recovery.json" "$work/recovery.log"
                done
                new_point local
                TESSALY_FAULT_UNDER=$dir TESSALY_FAULT_OP=$op TESSALY_FAULT_AT=$n TESSALY_FAULT_ERRNO=$how \
                    LD_PRELOAD=$shim run_now local "$work/retried.log" --retries 2
                retried local "local fs $op fails" $?
                [ -n "$full" ] || break
            done
            for how in kill kill-after; do
                for recovery in rollback continue; do
                    new_point local
                    TESSALY_FAULT_UNDER=$dir TESSALY_FAULT_OP=$op TESSALY_FAULT_AT=$n TESSALY_FAULT_ERRNO=$how \
                        LD_PRELOAD=$shim run_now local "$work/killed.log"
                    stopped $?
                    run_now local "$work/recovery.log" --earlier-run "$recovery"
                    tally "local fs $op $how" "$recovery" $? "$work/want-$recovery.json" "$work/recovery.log"
                done
            done
        done
    done <"$counts_file"
}

for target in ${SWEEP_TARGETS:-local ftp sftp fault}; do
    case $target in
    fault) sweep_fault_server ;;
    local)
        sweep_kills local
        sweep_file_system
        ;;
    *) sweep_kills "$target" ;;
    esac
done

printf '%-26s %7s %5s %8s %6s %6s %9s %7s\n' "stop" points lost changed modes extra false-ok failed
for row in "${row_order[@]}"; do
    read -r points l c m e f x <<<"${rows[$row]}"
    printf '%-26s %7s %5s %8s %6s %6s %9s %7s\n' "$row" "$points" "$l" "$c" "$m" "$e" "$f" "$x"
    check "$row: nothing lost, changed or left over, no false success, every recovery done" \
        test "$l$c$m$e$f$x" = 000000
done
finish
