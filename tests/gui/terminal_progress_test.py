#!/usr/bin/env python3
"""The terminal progress line of `kelpa x ... --display-dialog=1`: drawn on standard error when it
is a terminal, not drawn otherwise, and Ctrl-C cancels the extract with 0x8020 at the next
notification, keeping the files written so far.

usage: terminal_progress_test.py KELPA
"""
import os
import pty
import shutil
import signal
import subprocess
import sys
import tempfile

kelpa = os.path.abspath(sys.argv[1])
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def read_all(fd):
    data = b""
    while True:
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        data += chunk
    return data


work = tempfile.mkdtemp(prefix="kelpa-progress-")
try:
    os.chdir(work)
    os.mkdir("src")
    for i in range(24):
        with open(os.path.join("src", "file%02d.bin" % i), "wb") as f:
            f.write(os.urandom(1 << 20))
    subprocess.run(["tar", "cf", "big.tar", "src"], check=True)

    # A terminal: the line is drawn.
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(kelpa, [kelpa, "xf", "big.tar", "drawn\\", "--display-dialog=1"])
    out = read_all(fd)
    _, status = os.waitpid(pid, 0)
    check(os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, "the extract on a terminal succeeds")
    text = out.decode("latin-1")
    check("drawn/src/file23.bin" in text and "1048576/1048576 [####################]" in text,
          "the terminal shows the entry, its bytes and a full bar: %r" % text[-300:])

    # Not a terminal: nothing is drawn.
    run = subprocess.run([kelpa, "xf", "big.tar", "piped\\", "--display-dialog=1"],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    check(run.returncode == 0 and run.stderr == b"", "no progress line when stderr is a pipe")

    # Ctrl-C: the terminal is not read for a while, so the progress writes block the extract
    # part-way; the interrupt then takes effect at the next notification.
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(kelpa, [kelpa, "xf", "big.tar", "cancelled\\", "--display-dialog=1"])
    first = b""
    while b"/1048576" not in first:
        first += os.read(fd, 64)
    os.kill(pid, signal.SIGINT)
    rest = read_all(fd)
    _, status = os.waitpid(pid, 0)
    check(os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0x20,
          "Ctrl-C ends the extract with 0x8020 (exit status 32), got %r" % status)
    check(b"KELPA Error(0x8020): Cancel button was pushed." in rest, "the cancel message is shown")
    kept = sorted(os.listdir("cancelled/src")) if os.path.isdir("cancelled/src") else []
    check(0 < len(kept) < 24, "files extracted before Ctrl-C stay, the rest are not written: %r" % kept)
    complete = [n for n in kept[:-1] if os.path.getsize(os.path.join("cancelled/src", n)) == 1 << 20]
    check(len(complete) == len(kept) - 1, "every file but the last one is complete")
finally:
    os.chdir("/")
    shutil.rmtree(work, ignore_errors=True)

sys.exit(1 if failures else 0)
