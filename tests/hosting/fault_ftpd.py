#!/usr/bin/python3
"""FTP server that misbehaves on demand, for the faults real servers only show under load.

Runs on Debian's python3-pyftpdlib (the interpreter is /usr/bin/python3 on purpose:
that is where Debian installs the module, whatever python3 comes first in PATH).

Faults, from the command line or from a JSON control file that a test rewrites while the
server runs (the file is read again whenever its modification time changes; its keys
replace the command-line values, keys it leaves out keep them):

  --max-conns N        "max_conns"   N simultaneous sessions; session N+1 gets 421 and is closed
  --refuse RULE        "refuse"      list of RULE strings, see below (repeatable)
  --drop-after BYTES   "drop_after"  reset a file's data connection after BYTES bytes (RETR/STOR/APPE)
  --drop-match GLOB    "drop_match"  only for files whose name matches (default *)
  --drop-times N       "drop_times"  only the first N times (0: every time)
  --delay-ms MS        "delay_ms"    wait MS milliseconds before every reply
  --data-delay-ms MS   "data_delay_ms"  wait MS milliseconds before taking a new data connection
                                     (what opening one costs on a real network)
  --chmod-quoted-paths "chmod_quoted_paths"  accept SITE CHMOD MODE "path" (default: the quotes
                                     are part of the name, as on servers that do not strip them)

RULE is COMMAND:GLOB:CODE[:after][:times=N][:nth=N][:hang]. COMMAND is STOR, APPE, MKD, RMD, DELE, CHMOD
(SITE CHMOD), RETR, RNFR, RNTO, CWD, SIZE, LIST, NLST, MLSD, PASV or EPSV (a firewall that lets no
passive data connection through: refuse both, with the GLOB "*"). GLOB is matched against the path the
client sent and against its last component. CODE is the reply, e.g. 550, 553 or 452. "after"
(STOR/APPE only) accepts the data first and replies CODE instead of 226, removing the file, as a
server with a full disk does. "times=N" applies the rule N times only.

--umask OCTAL (command line only) sets the modes of new files and folders (default 022: 644 and 755).

Every session, command (PASS masked), reply and fault is written to --log, one line each:
"<session> > <command>", "<session> < <reply>", "<session> * <event>".
"""

import argparse
import errno
import fnmatch
import json
import logging
import os
import posixpath
import socket
import struct
import sys
import threading
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS, FilesystemError
from pyftpdlib.handlers import DTPHandler, FTPHandler, PassiveDTP
from pyftpdlib.servers import ThreadedFTPServer

DEFAULT_MESSAGES = {
    421: "Service not available, closing control connection.",
    450: "Requested file action not taken.",
    451: "Requested action aborted: local error in processing.",
    452: "Insufficient storage space in system.",
    550: "Permission denied.",
    552: "Exceeded storage allocation.",
    553: "Could not create file.",
}

RULE_COMMANDS = {
    "STOR", "APPE", "MKD", "RMD", "DELE", "CHMOD", "RETR", "RNFR", "RNTO", "CWD", "SIZE", "LIST",
    "NLST", "MLSD", "PASV", "EPSV",
}
ALIASES = {"XMKD": "MKD", "XRMD": "RMD", "XCWD": "CWD", "SITE CHMOD": "CHMOD"}


class Rule:
    def __init__(self, text):
        parts = text.split(":")
        if len(parts) < 3:
            raise ValueError("refusal rule %r: expected COMMAND:GLOB:CODE" % text)
        self.after = False
        self.times = 0
        self.nth = 0
        self.hang = False
        self.seen = 0
        flags = ("after", "hang")
        while parts and (parts[-1] in flags or parts[-1].startswith("times=") or parts[-1].startswith("nth=")):
            flag = parts.pop()
            if flag == "after":
                self.after = True
            elif flag == "hang":
                self.hang = True
            elif flag.startswith("nth="):
                self.nth = int(flag[len("nth="):])
            else:
                self.times = int(flag[len("times="):])
        if len(parts) < 3:
            raise ValueError("refusal rule %r: expected COMMAND:GLOB:CODE" % text)
        self.command = ALIASES.get(parts[0].upper(), parts[0].upper())
        if self.command not in RULE_COMMANDS:
            raise ValueError("refusal rule %r: unknown command %s" % (text, parts[0]))
        self.glob = ":".join(parts[1:-1])
        self.code = int(parts[-1])
        if self.code < 400 or self.code > 599:
            raise ValueError("refusal rule %r: code must be a 4xx or 5xx reply" % text)
        if self.after and self.command not in ("STOR", "APPE"):
            raise ValueError("refusal rule %r: 'after' only applies to STOR and APPE" % text)
        self.used = 0
        self.text = text

    def matches(self, command, path):
        if command != self.command:
            return False
        name = posixpath.basename(path.rstrip("/"))
        if not (fnmatch.fnmatchcase(path, self.glob) or fnmatch.fnmatchcase(name, self.glob)):
            return False
        if self.nth:
            self.seen += 1
            return self.seen == self.nth
        return not (self.times and self.used >= self.times)

    def reply(self):
        return "%d %s" % (self.code, DEFAULT_MESSAGES.get(self.code, "Refused."))


class Faults:
    """The fault set in force; shared by every session thread."""

    def __init__(self, args):
        self.lock = threading.Lock()
        self.base = {
            "max_conns": args.max_conns,
            "refuse": list(args.refuse),
            "drop_after": args.drop_after,
            "drop_match": args.drop_match,
            "drop_times": args.drop_times,
            "delay_ms": args.delay_ms,
            "data_delay_ms": args.data_delay_ms,
            "chmod_quoted_paths": args.chmod_quoted_paths,
        }
        self.control = args.control
        self.control_stamp = None
        self.sessions = 0
        self.drops = 0
        self.apply(self.base)

    def apply(self, values):
        rules = [Rule(text) for text in values["refuse"]]
        self.max_conns = int(values["max_conns"])
        self.rules = rules
        self.drop_after = int(values["drop_after"])
        self.drop_match = values["drop_match"]
        self.drop_times = int(values["drop_times"])
        self.delay = float(values["delay_ms"]) / 1000.0
        self.data_delay = float(values["data_delay_ms"]) / 1000.0
        self.chmod_quoted_paths = bool(values["chmod_quoted_paths"])
        self.drops = 0

    def refresh(self, log):
        """Re-reads the control file when it changed; a broken file keeps the previous faults."""
        if not self.control:
            return
        try:
            info = os.stat(self.control)
        except OSError:
            return
        # A file renamed into place is a new inode even when written within the same tick.
        stamp = (info.st_mtime_ns, info.st_ino, info.st_size)
        with self.lock:
            if stamp == self.control_stamp:
                return
            self.control_stamp = stamp
            try:
                with open(self.control, encoding="utf-8") as f:
                    values = dict(self.base)
                    values.update(json.load(f))
                self.apply(values)
                log.write("0 * control file loaded: %s" % json.dumps(values, sort_keys=True))
            except (OSError, ValueError, TypeError, KeyError) as err:
                log.write("0 * control file ignored: %s" % err)

    def refusal(self, command, path):
        with self.lock:
            for rule in self.rules:
                if rule.matches(command, path):
                    rule.used += 1
                    return rule
        return None

    def take_drop(self, filename):
        with self.lock:
            if self.drop_after < 0:
                return None
            if not fnmatch.fnmatchcase(os.path.basename(filename), self.drop_match):
                return None
            if self.drop_times and self.drops >= self.drop_times:
                return None
            self.drops += 1
            return self.drop_after


class FaultFS(AbstractedFS):
    """Every session thread shares the process's folder, so a session only notes where it stands:
    the folder it stands in may be removed without the server losing its own."""

    def chdir(self, path):
        if not os.path.isdir(path):
            raise OSError(errno.ENOENT, os.strerror(errno.ENOENT))
        if not os.access(path, os.X_OK):
            raise OSError(errno.EACCES, os.strerror(errno.EACCES))
        self.cwd = self.fs2ftp(path)


class CommandLog:
    def __init__(self, path):
        self.lock = threading.Lock()
        self.file = open(path, "a", encoding="utf-8") if path else None

    def write(self, line):
        if self.file is None:
            return
        with self.lock:
            self.file.write(line.replace("\r\n", " | ") + "\n")
            self.file.flush()


class FaultDTPHandler(DTPHandler):
    """Data channel that can be cut after a set number of bytes."""

    def _drop_limit(self):
        if not hasattr(self, "_limit_checked"):
            self._limit_checked = True
            self._limit = None
            if self.file_obj is not None and hasattr(self.file_obj, "name"):
                self._limit = self.cmd_channel.faults.take_drop(str(self.file_obj.name))
        return self._limit

    def _drop(self):
        self.cmd_channel.log_event("data connection dropped after %d bytes" % self.get_transmitted_bytes())
        try:
            # A reset, not an orderly close: the client must not mistake the cut for the end of the file.
            self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        except OSError:
            pass
        self.transfer_finished = False
        self._resp = ("426 Connection closed; transfer aborted.", logging.info)
        self.close()

    def send(self, data):
        limit = self._drop_limit()
        if limit is None:
            return DTPHandler.send(self, data)
        left = limit - self.tot_bytes_sent
        if left <= 0:
            self._drop()
            return 0
        sent = DTPHandler.send(self, data[:left])
        if self.tot_bytes_sent >= limit:
            self._drop()
        return sent

    def handle_read(self):
        limit = self._drop_limit()
        if limit is None:
            return DTPHandler.handle_read(self)
        try:
            chunk = self.recv(self.ac_in_buffer_size)
        except OSError:
            return self.handle_error()
        if not chunk:
            self.transfer_finished = True
            return
        left = limit - self.tot_bytes_received
        chunk = chunk[:max(left, 0)]
        self.tot_bytes_received += len(chunk)
        if self._data_wrapper is not None:
            chunk = self._data_wrapper(chunk)
        if chunk:
            self.file_obj.write(chunk)
        if self.tot_bytes_received >= limit:
            self._drop()

    handle_read_event = handle_read


class FaultPassiveDTP(PassiveDTP):
    """Passive listener that takes its time with a new data connection."""

    def handle_accepted(self, sock, addr):
        delay = self.cmd_channel.faults.data_delay
        if delay > 0:
            time.sleep(delay)
        PassiveDTP.handle_accepted(self, sock, addr)


class FaultFTPHandler(FTPHandler):
    dtp_handler = FaultDTPHandler
    passive_dtp = FaultPassiveDTP
    # sendfile() would bypass the byte counting that cuts data connections.
    use_sendfile = False
    banner = "tessaly fault FTP server ready."
    abstracted_fs = FaultFS
    faults = None
    command_log = None
    counter_lock = threading.Lock()
    next_session = 1
    live_sessions = 0

    def handle(self):
        cls = FaultFTPHandler
        with cls.counter_lock:
            self.session_id = cls.next_session
            cls.next_session += 1
            cls.live_sessions += 1
            live = cls.live_sessions
        self._counted = True
        self._after_refusal = None
        self.faults.refresh(self.command_log)
        self.log_event("connect from %s:%s (%d open)" % (self.remote_ip, self.remote_port, live))
        limit = self.faults.max_conns
        if limit and live > limit:
            self.log_event("connection limit %d reached" % limit)
            self.respond("421 Too many connections. Service temporarily unavailable.")
            self.close_when_done()
            return
        FTPHandler.handle(self)

    def close(self):
        if getattr(self, "_counted", False):
            self._counted = False
            with FaultFTPHandler.counter_lock:
                FaultFTPHandler.live_sessions -= 1
            self.log_event("closed")
        FTPHandler.close(self)

    def ftp_CWD(self, path):
        # The stock handler goes back to the process's folder afterwards, which fails for good once
        # that folder is gone.
        try:
            self.run_as_current_user(self.fs.chdir, path)
        except (OSError, FilesystemError) as err:
            self.respond("550 %s." % (err.strerror or str(err)))
            return None
        self.respond('250 "%s" is the current directory.' % self.fs.cwd)
        return path

    def log_event(self, text):
        self.command_log.write("%d * %s" % (getattr(self, "session_id", 0), text))

    def respond(self, resp, logfun=logging.debug):
        pending = getattr(self, "_after_refusal", None)
        if pending is not None and not resp.startswith("1"):
            self._after_refusal = None
        if pending is not None and resp.startswith("226"):
            rule, path = pending
            try:
                os.remove(path)
            except OSError:
                pass
            resp = rule.reply()
            self.log_event("refused %s after the data: rule %s" % (posixpath.basename(path), rule.text))
        delay = self.faults.delay
        if delay > 0:
            time.sleep(delay)
        self.command_log.write("%d < %s" % (getattr(self, "session_id", 0), resp))
        FTPHandler.respond(self, resp, logfun)

    def pre_process_command(self, line, cmd, arg):
        shown = "PASS ***" if cmd == "PASS" else line
        self.command_log.write("%d > %s" % (self.session_id, shown))
        self.faults.refresh(self.command_log)
        command, path = cmd, arg
        if cmd == "SITE" and arg:
            words = arg.split(" ", 2)
            command = "SITE " + words[0].upper()
            path = words[2] if len(words) > 2 else ""
            if command == "SITE CHMOD" and self.faults.chmod_quoted_paths and len(words) > 2:
                unquoted = path
                if len(unquoted) >= 2 and unquoted[0] == '"' and unquoted[-1] == '"':
                    unquoted = unquoted[1:-1]
                line = "SITE %s %s %s" % (words[0], words[1], unquoted)
                arg = line[len("SITE "):]
                path = unquoted
        command = ALIASES.get(command, command)
        if self.authenticated:
            rule = self.faults.refusal(command, path)
            if rule is not None:
                if rule.hang:
                    self.log_event("hanging on %s %s: rule %s" % (command, path, rule.text))
                    return
                if rule.after:
                    self._after_refusal = (rule, self.fs.ftp2fs(path))
                else:
                    self.log_event("refused %s %s: rule %s" % (command, path, rule.text))
                    self.respond(rule.reply())
                    return
        FTPHandler.pre_process_command(self, line, cmd, arg)


def parse_args(argv):
    parser = argparse.ArgumentParser(description="FTP server with faults on demand (tests only).")
    parser.add_argument("--root", required=True, help="folder served as the FTP root")
    parser.add_argument("--host", default="127.0.0.5")
    parser.add_argument("--port", type=int, default=2121, help="0 picks a free port")
    parser.add_argument("--port-file", help="written with the port once the server listens")
    parser.add_argument("--user", default=os.environ.get("TESSALY_FAULT_FTP_USER", "tessaly"))
    parser.add_argument("--password", default=os.environ.get("TESSALY_FAULT_FTP_PASS", "tessaly-pass-1"))
    parser.add_argument("--log", help="command log file")
    parser.add_argument("--control", help="JSON control file, re-read when it changes")
    parser.add_argument("--max-conns", type=int, default=0)
    parser.add_argument("--refuse", action="append", default=[], metavar="RULE")
    parser.add_argument("--drop-after", type=int, default=-1, metavar="BYTES")
    parser.add_argument("--drop-match", default="*", metavar="GLOB")
    parser.add_argument("--drop-times", type=int, default=0)
    parser.add_argument("--delay-ms", type=float, default=0.0)
    parser.add_argument("--data-delay-ms", type=float, default=0.0)
    parser.add_argument("--umask", type=lambda text: int(text, 8), default=0o022, metavar="OCTAL")
    parser.add_argument("--chmod-quoted-paths", action="store_true")
    parser.add_argument("--passive-ports", help="FIRST-LAST, default: any free port")
    return parser.parse_args(argv)


def main(argv):
    args = parse_args(argv)
    root = os.path.realpath(args.root)
    if not os.path.isdir(root):
        print("fault_ftpd: root folder %s does not exist" % root, file=sys.stderr)
        return 2
    try:
        faults = Faults(args)
    except ValueError as err:
        print("fault_ftpd: %s" % err, file=sys.stderr)
        return 2
    logging.basicConfig(level=logging.ERROR)
    os.umask(args.umask)

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, root, perm="elradfmwMT")
    FaultFTPHandler.authorizer = authorizer
    FaultFTPHandler.faults = faults
    FaultFTPHandler.command_log = CommandLog(args.log)
    if args.passive_ports:
        first, last = (int(p) for p in args.passive_ports.split("-"))
        FaultFTPHandler.passive_ports = range(first, last + 1)

    server = ThreadedFTPServer((args.host, args.port), FaultFTPHandler)
    # The limit is counted per session by the handler, which also lets a control file change it.
    server.max_cons = 0
    port = server.address[1]
    if args.port_file:
        tmp = args.port_file + ".tmp"
        with open(tmp, "w", encoding="ascii") as f:
            f.write("%d\n" % port)
        os.replace(tmp, args.port_file)
    print("fault_ftpd listening on %s:%d serving %s" % (args.host, port, root), flush=True)
    server.serve_forever(handle_exit=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
