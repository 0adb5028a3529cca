#!/usr/bin/python3
"""An SFTP subsystem that misbehaves on demand: OpenSSH's own sftp-server
behind a relay that reads every packet both ways and, towards a session that
sends several requests without waiting (an open while another open is still
unanswered: the upload threads' own pipelined channel, never libcurl),
breaks the protocol in one chosen way. Every other session passes unchanged.

Usage (as sshd's ForceCommand): sftp_fault_server.py CONTROL LOG
CONTROL holds one word, read when a session starts:
  none          pass everything
  wrong-id      the next reply names a request that was never sent
  huge-length   the next reply is announced as 256 MB long
  out-of-order  replies go out in pairs, the later one first (the protocol allows it)
  no-reply      the next reply is never sent; the session stays open
  wrong-status  the next open is answered with a success status instead of its handle
  long-handle   the next open's handle is 300 bytes long
LOG gets one line per session event: "<pid> <event>".
"""
import os
import select
import struct
import subprocess
import sys
import threading

SFTP_SERVER = "/usr/lib/openssh/sftp-server"
FXP_OPEN, FXP_STATUS, FXP_HANDLE = 3, 101, 102


class Session:
    def __init__(self, fault, log_path):
        self.fault = fault
        self.log_path = log_path
        self.lock = threading.Lock()
        self.open_ids = set()  # opens not answered yet
        self.pipelined = False
        self.faulted = False
        self.held = None  # out-of-order: the reply waiting for the next one

    def log(self, text):
        with open(self.log_path, "a") as log:
            log.write("%d %s\n" % (os.getpid(), text))

    def from_client(self, kind, request_id):
        with self.lock:
            if kind == FXP_OPEN:
                if self.open_ids and not self.pipelined:
                    self.pipelined = True
                    self.log("pipelined")
                self.open_ids.add(request_id)

    def to_client(self, packet):
        """The bytes to send the client for one reply from sftp-server."""
        kind = packet[4]
        request_id = struct.unpack(">I", packet[5:9])[0] if len(packet) >= 9 else 0
        with self.lock:
            self.open_ids.discard(request_id)
            if not self.pipelined or self.fault == "none":
                return packet
            if self.fault == "out-of-order":
                if self.held is None:
                    self.held = packet
                    return b""
                held, self.held = self.held, None
                if not self.faulted:
                    self.faulted = True
                    self.log("fault out-of-order")
                return packet + held
            if self.faulted:
                return packet
            if self.fault in ("wrong-status", "long-handle") and kind != FXP_HANDLE:
                return packet
            self.faulted = True
            self.log("fault %s on the reply to %d" % (self.fault, request_id))
            if self.fault == "wrong-id":
                return packet[:5] + struct.pack(">I", request_id + 0x40000000) + packet[9:]
            if self.fault == "huge-length":
                return struct.pack(">I", 256 << 20) + packet[4:]
            if self.fault == "no-reply":
                return b""
            if self.fault == "wrong-status":
                body = struct.pack(">I", 0) + struct.pack(">I", 7) + b"Success" + struct.pack(">I", 0)
                return struct.pack(">IBI", len(body) + 5, FXP_STATUS, request_id) + body
            if self.fault == "long-handle":
                handle = b"h" * 300
                body = struct.pack(">I", len(handle)) + handle
                return struct.pack(">IBI", len(body) + 5, FXP_HANDLE, request_id) + body
            return packet

    def flush_held(self):
        with self.lock:
            held, self.held = self.held, None
        return held or b""


def write_all(fd, data):
    while data:
        data = data[os.write(fd, data):]


class Framer:
    """Cuts a byte stream into whole packets (with their length)."""

    def __init__(self):
        self.buffer = b""

    def take(self, chunk):
        self.buffer += chunk
        complete = []
        while len(self.buffer) >= 4:
            length = struct.unpack(">I", self.buffer[:4])[0]
            if len(self.buffer) < 4 + length:
                break
            complete.append(self.buffer[:4 + length])
            self.buffer = self.buffer[4 + length:]
        return complete


def main():
    control, log_path = sys.argv[1], sys.argv[2]
    try:
        fault = open(control).read().strip() or "none"
    except OSError:
        fault = "none"
    session = Session(fault, log_path)
    session.log("start " + fault)
    server = subprocess.Popen([SFTP_SERVER, "-u", "022"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              bufsize=0)
    stdin = sys.stdin.buffer.raw
    stdout = sys.stdout.fileno()

    def client_to_server():
        # A whole read is looked at before any of it is passed on, so that
        # requests sent together are seen together.
        framer = Framer()
        while True:
            chunk = stdin.read(65536)
            if not chunk:
                break
            complete = framer.take(chunk)
            for packet in complete:
                if len(packet) >= 9:
                    session.from_client(packet[4], struct.unpack(">I", packet[5:9])[0])
            write_all(server.stdin.fileno(), b"".join(complete))
        server.stdin.close()

    relay = threading.Thread(target=client_to_server, daemon=True)
    relay.start()
    replies = server.stdout.fileno()
    framer = Framer()
    while True:
        # A reply held back goes out alone when no other follows soon: the
        # client may wait for it before it sends anything more.
        ready, _, _ = select.select([replies], [], [], 0.2 if session.held is not None else None)
        if not ready:
            write_all(stdout, session.flush_held())
            continue
        chunk = os.read(replies, 65536)
        if not chunk:
            break
        write_all(stdout, b"".join(session.to_client(packet) for packet in framer.take(chunk)))
    write_all(stdout, session.flush_held())
    server.wait()
    session.log("end")


if __name__ == "__main__":
    main()
