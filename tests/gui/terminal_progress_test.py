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
import time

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

    # Ctrl-C: once the first line is drawn the terminal's output is stopped (XOFF), which holds
    # the extract at its next progress write; the interrupt then takes effect at the notification
    # after it, and XON lets the rest out.
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(kelpa, [kelpa, "xf", "big.tar", "cancelled\\", "--display-dialog=1"])
    first = b""
    while b"/1048576" not in first:
        first += os.read(fd, 64)
    os.write(fd, b"\x13")
    time.sleep(0.3)
    os.kill(pid, signal.SIGINT)
    time.sleep(0.1)
    os.write(fd, b"\x11")
    rest = read_all(fd)
    _, status = os.waitpid(pid, 0)
    check(os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0x20,
          "Ctrl-C ends the extract with 0x8020 (exit status 32), got %r" % status)
    check(b"KELPA Error(0x8020): Cancel button was pushed." in rest, "the cancel message is shown")
    # In archive order: complete files, then at most one cut short, then nothing.
    order = subprocess.run(["tar", "tf", "big.tar"], stdout=subprocess.PIPE, check=True,
                           text=True).stdout.split()
    sizes = [os.path.getsize(os.path.join("cancelled", n)) if os.path.exists(os.path.join("cancelled", n))
             else None for n in order if not n.endswith("/")]
    present = [s for s in sizes if s is not None]
    check(0 < len(present) < len(sizes), "Ctrl-C stopped the extract part-way: %r" % sizes)
    check(sizes[:len(present)] == present, "the files written are the first ones: %r" % sizes)
    check(all(s == 1 << 20 for s in present[:-1]), "all but the last file written are whole: %r" % sizes)
finally:
    os.chdir("/")
    shutil.rmtree(work, ignore_errors=True)

sys.exit(1 if failures else 0)
