#!/usr/bin/env bash
# Servers that misbehave (tests/hosting/fault_ftpd.py): a server that allows
# only two connections ends with a complete upload after the connections
# were halved, and an upload broken off by refused files resumes, after the
# retry question, without sending again the files that were finished.
# Usage: faults_test.sh TESSALY_INSTALL TESSALY_PACK
. "$(dirname "$0")/lib.sh"

installer=$work/demo-setup
pack_demo "$installer" || { not_ok "pack the sample application"; finish; exit 1; }

# install_on_fault_server LABEL: the sample application onto the running
# fault server, without a web server (the fault server's files are not
# served); the installation log's path goes to $installation_log.
install_on_fault_server() {
    local label=$1
    shift
    TESSALY_PASSWORD=tessaly-pass-1 run_install "$work/$label.log" --target ftp --host 127.0.0.5 \
        --port "$FAULT_PORT" --user tessaly --folder site --no-web-server --allow-plain-ftp "$@" "$installer"
    local status=$?
    installation_log=$(sed -n 's/^.*Log: //p' "$work/$label.log" | tail -n 1)
    return $status
}

# Two connections at most: five are refused, two carry the upload.
fault=$work/fault-limit
start_fault_server "$fault" --max-conns 2 || { not_ok "start the fault server"; finish; exit 1; }
install_on_fault_server limit
status=$?
expect_eq "connection limit 2: exit status" 0 "$status"
[ "$status" -eq 0 ] || show_log "$work/limit.log"
check "connection limit 2: the server refused connections" grep -q "connection limit" "$fault/ftpd.log"
check "connection limit 2: the count was halved silently" \
    grep -q "Too many FTP connections (5)... silently dropping to 2 connections" "$installation_log"
check "connection limit 2: no question was needed" bash -c "! grep -q 'Retry?' '$work/limit.log'"
check "connection limit 2: the whole application arrived" \
    diff -r "$work/demo-stage/demo-notes" "$fault/root/site/demo-notes"
stop_fault_server

# A file refused three times (every attempt of one transfer) breaks the
# upload off; the retry the user is asked for sends only what was not
# finished.
fault=$work/fault-refuse
start_fault_server "$fault" --refuse 'STOR:style.css:452:times=3' || { not_ok "start the fault server"; finish; exit 1; }
install_on_fault_server refuse --connections 2
status=$?
expect_eq "refused file: exit status" 0 "$status"
[ "$status" -eq 0 ] || show_log "$work/refuse.log"
# A refused file is no reason for fewer connections: the retry is asked.
check "refused file: the upload was restarted after the question" grep -q "Retry?" "$work/refuse.log"
check "refused file: the connections were not halved" bash -c "! grep -q 'silently dropping' '$installation_log'"
check "refused file: the whole application arrived" \
    diff -r "$work/demo-stage/demo-notes" "$fault/root/site/demo-notes"
# From the server's log: no file of the package stored (226) before the
# break-off is sent again afterwards. curl changes into each folder, so the
# log names files by their last part, which is unique in this package.
resent=$(python3 - "$fault/ftpd.log" "$work/demo-stage/demo-notes" <<'PY'
import os, re, sys
package = {name for _, _, files in os.walk(sys.argv[2]) for name in files}
current = {}
finished = {}
resent = []
for number, line in enumerate(open(sys.argv[1])):
    m = re.match(r"(\S+) > STOR (.*)$", line.rstrip("\n"))
    if m:
        session, path = m.groups()
        path = path.rsplit("/", 1)[-1]
        if path not in package:
            continue
        if path in finished:
            resent.append(path)
        current[session] = path
        continue
    m = re.match(r"(\S+) < 226", line)
    if m and m.group(1) in current:
        finished[current.pop(m.group(1))] = number
print(" ".join(resent))
PY
)
expect_eq "refused file: no finished file was sent again" "" "$resent"
check "refused file: style.css was refused three times" \
    test "$(grep -c 'STOR .*style.css' "$fault/ftpd.log")" -ge 4
stop_fault_server

# No retry left: the run ends incomplete, and what it advises completes it.
fault=$work/fault-advice
start_fault_server "$fault" --refuse 'STOR:style.css:452:times=3' || { not_ok "start the fault server"; finish; exit 1; }
install_on_fault_server advice --connections 2 --retries 0
status=$?
expect_eq "no retry left: exit status" 1 "$status"
check "no retry left: the advice names no button" bash -c "! grep -qi 'click' '$work/advice.log'"
advice=$(grep -o -- 'run the same command again with [-a-z]* [a-z]*' "$work/advice.log")
expect_eq "no retry left: the advice" "run the same command again with --earlier-run continue" "$advice"
install_on_fault_server advice-followed --connections 2 --retries 0 --earlier-run continue
status=$?
expect_eq "the advice followed: exit status" 0 "$status"
[ "$status" -eq 0 ] || show_log "$work/advice-followed.log"
check "the advice followed: the whole application arrived" \
    diff -r "$work/demo-stage/demo-notes" "$fault/root/site/demo-notes"
stop_fault_server

# A data connection that breaks off half-way: the message names the file, and
# what reached the server of it is removed at once, not left for a later run.
fault=$work/fault-cut
start_fault_server "$fault" --drop-after 300 --drop-match style.css || { not_ok "start the fault server"; finish; exit 1; }
install_on_fault_server cut --connections 2 --retries 0
status=$?
expect_eq "cut file: exit status" 1 "$status"
check "cut file: the message names the file" grep -q "The file demo-notes/style.css could not be uploaded" "$work/cut.log"
check "cut file: no part of it stays on the server" test ! -e "$fault/root/site/demo-notes/style.css"
check "cut file: its removal is logged" grep -q "Removed the incomplete upload demo-notes/style.css" "$installation_log"
stop_fault_server

finish
