#!/usr/bin/env python3
"""The terminal side of `--display-dialog=1`, under a pseudo-terminal: the whole-job line (share,
sizes, entry name with single separators) drawn on standard error and cleared at the end; none
when standard error is a pipe; Ctrl-C ends an extract of each stream kind with 0x8020 and a one-
line message, keeping the files written in archive order; Ctrl-C ends a create and leaves no
archive; a failure's standard error is one line naming the archive. The time from Ctrl-C to the
end is printed for each stream (bench/cancel.py measures it properly); the test only fails past
a few seconds.

usage: terminal_progress_test.py KELPA
"""
import os
import pty
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

kelpa = os.path.abspath(sys.argv[1])
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


class Terminal:
    """kelpa WORDS under a pseudo-terminal, its output collected on a thread of its own."""

    def __init__(self, words):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execv(kelpa, [kelpa] + words)
        self.data = b""
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                return
            if not chunk:
                return
            with self.lock:
                self.data += chunk

    def wait_for(self, text, seconds=20):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            with self.lock:
                if text in self.data:
                    return True
            time.sleep(0.005)
        return False

    def finish(self):
        _, status = os.waitpid(self.pid, 0)
        self.reader.join(5)
        os.close(self.fd)
        return os.waitstatus_to_exitcode(status), self.data.decode("latin-1")


def interrupt(words):
    """Ctrl-C once the line is drawn: exit status, output, seconds from the signal to the end."""
    term = Terminal(words)
    check(term.wait_for(b"%"), "kelpa %s: no progress line before Ctrl-C" % " ".join(words))
    start = time.monotonic()
    os.kill(term.pid, signal.SIGINT)
    status, text = term.finish()
    return status, text, time.monotonic() - start


work = tempfile.mkdtemp(prefix="kelpa-progress-")
try:
    os.chdir(work)
    os.makedirs("src/deep")
    for i in range(24):
        with open(os.path.join("src/deep", "file%02d.bin" % i), "wb") as f:
            f.write(os.urandom(4 << 20))
    subprocess.run(["tar", "cf", "small.tar", "src"], check=True)
    # Read slowly enough to be drawn more than once.
    subprocess.run("gzip -1 -c small.tar >small.tgz", shell=True, check=True)
    # Long enough on every stream that Ctrl-C lands inside it.
    os.mkdir("big")
    for i in range(8):
        subprocess.run("head -c %d /dev/urandom | base64 >big/text%d.txt" % (9 << 20, i), shell=True, check=True)
    subprocess.run(["tar", "cf", "big.tar", "big"], check=True)
    for tool, suffix in (("gzip", "gz"), ("bzip2", "bz2"), ("compress", "Z")):
        with open("big.tar." + suffix, "wb") as out:
            subprocess.run([tool, "-c", "big.tar"], stdout=out, check=True)

    # The line: the share and sizes of the whole job and the entry, one kind of separator, and
    # cleared at the end (nothing of it after the last erase).
    status, text = Terminal(["x", "small.tgz", "-o", "drawn//", "--display-dialog=1"]).finish()
    check(status == 0, "the extract on a terminal succeeds: %r" % status)
    check("% " in text and " of 96.0 MiB" in text, "the line shows the whole job: %r" % text[-300:])
    check(text.endswith("\r\x1b[K"), "the line is cleared at the end: %r" % text[-80:])
    check(os.path.getsize("drawn/src/deep/file23.bin") == 4 << 20, "the extract on a terminal is whole")
    status, text = Terminal(["x", "./big.tar.bz2", "-o", "drawn//", "--display-dialog=1"]).finish()
    lines = [line for line in text.split("\r") if "%" in line]
    check("  big/text" in text and "//" not in text, "the entry's name has single separators: %r" % lines[-3:])
    check(status == 0 and len(lines) > 2 and any("MiB/s" in line and " left" in line for line in lines),
          "a longer extract shows its rate and time left: %r" % lines[-3:])

    status, text = Terminal(["czf", "drawn.tgz", "src", "--display-dialog=1"]).finish()
    check(status == 0 and " of 96.0 MiB" in text and text.endswith("\r\x1b[K"),
          "create shows the job's line and clears it: %r %r" % (status, text[-200:]))

    # Not a terminal: nothing is drawn.
    run = subprocess.run([kelpa, "xf", "small.tar", "-o", "piped/", "--display-dialog=1"],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    check(run.returncode == 0 and run.stderr == b"", "no progress line when stderr is a pipe")

    # A failure is one line on the terminal, naming the archive and why.
    status, text = Terminal(["x", "missing.tgz"]).finish()
    check(status == 24 and text == "kelpa: can't open archive file: missing.tgz: no such file (0x8018)\r\n",
          "one line for a missing archive: %r %r" % (status, text))

    # Ctrl-C on every stream: exit 32, one line, in archive order the files written are whole
    # but the last. XOFF holds the extract at its next redraw, so that the signal lands part-way.
    term = Terminal(["xf", "big.tar.bz2", "-o", "cancelled/", "--display-dialog=1"])
    term.wait_for(b"%")
    os.write(term.fd, b"\x13")
    time.sleep(0.3)
    os.kill(term.pid, signal.SIGINT)
    time.sleep(0.1)
    os.write(term.fd, b"\x11")
    status, text = term.finish()
    check(status == 0x20, "Ctrl-C ends the extract with 0x8020 (exit status 32), got %r" % status)
    check(text.endswith("\r\x1b[Kkelpa: Cancel button was pushed. (0x8020)\r\n"),
          "the line goes and one message stays: %r" % text[-120:])
    order = [n for n in subprocess.run(["tar", "tf", "big.tar"], stdout=subprocess.PIPE, check=True,
                                       text=True).stdout.split() if not n.endswith("/")]
    sizes = [os.path.getsize(os.path.join("cancelled", n)) if os.path.exists(os.path.join("cancelled", n))
             else None for n in order]
    present = [s for s in sizes if s is not None]
    check(0 < len(present) < len(sizes), "Ctrl-C stopped the extract part-way: %r" % sizes)
    check(sizes[:len(present)] == present, "the files written are the first ones: %r" % sizes)
    check(all(s == os.path.getsize(n) for s, n in zip(present[:-1], order)), "all but the last file written are whole: %r" % sizes)

    for stream in ("tar", "tar.gz", "tar.bz2", "tar.Z"):
        shutil.rmtree("out", ignore_errors=True)
        status, text, seconds = interrupt(["x", "big." + stream, "-o", "out/", "--display-dialog=1"])
        print("Ctrl-C to exit, extract of big.%s: %.0f ms" % (stream, seconds * 1000))
        if status == 0:
            continue  # a fast machine may have finished the plain tar first
        check(status == 0x20, "Ctrl-C ends the extract of big.%s with exit 32: %r" % (stream, status))
        check(seconds < 5, "Ctrl-C on big.%s took %.1f s" % (stream, seconds))

    status, text, seconds = interrupt(["czf", "cancelled.tgz", "big", "--display-dialog=1"])
    print("Ctrl-C to exit, create of cancelled.tgz: %.0f ms" % (seconds * 1000))
    check(status == 0x20, "Ctrl-C ends the create with exit 32: %r %r" % (status, text[-200:]))
    check(not os.path.exists("cancelled.tgz"), "a cancelled create leaves no archive behind")
    check(seconds < 5, "Ctrl-C on create took %.1f s" % seconds)
finally:
    os.chdir("/")
    shutil.rmtree(work, ignore_errors=True)

sys.exit(1 if failures else 0)
