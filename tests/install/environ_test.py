#!/usr/bin/python3
"""A password that tessaly-install takes from its environment (TESSALY_PASSWORD,
TESSALY_WEB_PASSWORD, or a TESSALY_PASSWORD left unused beside --password-fd)
can no longer be read in /proc/PID/environ while the installation runs.
Usage: environ_test.py TESSALY_INSTALL TESSALY_PACK"""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile

install, pack = sys.argv[1], sys.argv[2]
examples = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
work = tempfile.mkdtemp(prefix="tessaly-environ-test.")
setup = os.path.join(work, "demo-setup")
subprocess.run([pack, "--manifest", os.path.join(examples, "demo.manifest.json"), "--no-driver", "-o", setup],
               check=True, stdout=subprocess.DEVNULL)

# An FTP server that accepts and never greets: the installation waits for it
# with its passwords read.
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(5)
server.settimeout(30)
port = server.getsockname()[1]


def environment_while_running(variables, extra_args=(), pass_fds=()):
    env = {name: value for name, value in os.environ.items() if not name.startswith("TESSALY_")}
    env.update(TMPDIR=work, XDG_CONFIG_HOME=os.path.join(work, "config"), XDG_STATE_HOME=os.path.join(work, "state"),
               **variables)
    process = subprocess.Popen([install, "--target", "ftp", "--host", "127.0.0.1", "--port", str(port), "--user",
                                "someone", "--folder", "site", "--progress", "lines", *extra_args, setup],
                               env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, pass_fds=pass_fds)
    try:
        connection, _ = server.accept()
        with open("/proc/%d/environ" % process.pid, "rb") as f:
            seen = f.read()
        connection.close()
    finally:
        process.send_signal(signal.SIGTERM)
        process.wait(timeout=60)
    return seen


checks = []
seen = environment_while_running({"TESSALY_PASSWORD": "account-secret-1", "TESSALY_WEB_PASSWORD": "web-secret-2"},
                                 ["--web-user", "webber"])
checks.append(("the account password from TESSALY_PASSWORD is gone", b"account-secret-1" not in seen))
checks.append(("the web server password from TESSALY_WEB_PASSWORD is gone", b"web-secret-2" not in seen))

reading, writing = os.pipe()
os.write(writing, b"fd-secret-3\n")
os.close(writing)
seen = environment_while_running({"TESSALY_PASSWORD": "unused-secret-4"}, ["--password-fd", str(reading)],
                                 pass_fds=(reading,))
os.close(reading)
checks.append(("a TESSALY_PASSWORD left unused beside --password-fd is gone", b"unused-secret-4" not in seen))
checks.append(("the password from the descriptor was never there", b"fd-secret-3" not in seen))

shutil.rmtree(work, ignore_errors=True)
for name, ok in checks:
    print(("ok   - " if ok else "FAIL - ") + name)
sys.exit(0 if all(ok for _, ok in checks) else 1)
