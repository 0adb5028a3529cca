#!/usr/bin/python3
"""Ctrl-C at tessaly-install's password prompt ends the program and leaves
the terminal echoing again. Usage: prompt_echo_test.py TESSALY_INSTALL"""
import os
import pty
import sys
import termios
import time

pid, fd = pty.fork()
if pid == 0:
    os.environ.pop("TESSALY_PASSWORD", None)
    os.execv(sys.argv[1], [sys.argv[1], "--target", "ftp", "--host", "127.0.0.9", "--user", "someone",
                           "--folder", "site", "/nonexistent-setup"])
prompt = b""
deadline = time.time() + 20
while b"Password for" not in prompt and time.time() < deadline:
    prompt += os.read(fd, 1000)
# What is typed once the prompt shows stays hidden.
quiet = not termios.tcgetattr(fd)[3] & termios.ECHO
os.write(fd, b"\x03")
_, status = os.waitpid(pid, 0)
echoing = bool(termios.tcgetattr(fd)[3] & termios.ECHO)
checks = [
    ("the prompt appears", b"Password for someone@127.0.0.9" in prompt),
    ("the password is not echoed", quiet),
    ("Ctrl-C ends the program", os.WIFSIGNALED(status) and os.WTERMSIG(status) == 2),
    ("the terminal echoes again", echoing),
]
for name, ok in checks:
    print(("ok   - " if ok else "FAIL - ") + name)
sys.exit(0 if all(ok for _, ok in checks) else 1)
