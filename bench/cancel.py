#!/usr/bin/env python3
"""How fast Ctrl-C ends an extract, per stream kind:

    bench/cancel.py [KELPA]          (KELPA defaults to build/native/bin/kelpa)

Runs `kelpa x ARCHIVE -o OUT --display-dialog=1` under a pseudo-terminal, waits until the progress
line has been drawn and the extract has run a little further, sends SIGINT and measures the time
from the signal to the end of the process. Two walks per stream: "copy" extracts every entry (the
interrupt lands inside a large file), "skip" names a pattern no entry matches, so the walk passes
over all data (the interrupt lands inside a skip). Prints the median and the worst of the runs in
milliseconds and the exit status (32 is 0x8020, the cancel); the target is under 500 ms.

The data (160 MiB of noise, text and zeros as tar, tar.gz, tar.bz2 and tar.Z) stays in $BENCH_DIR
(default build/bench/cancel) between runs; delete it to make it anew. $BENCH_RUNS runs per row
(default 5).
"""
import os
import pty
import shutil
import signal
import statistics
import subprocess
import sys
import threading
import time

top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
kelpa = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(top, "build/native/bin/kelpa"))
work = os.path.abspath(os.environ.get("BENCH_DIR", os.path.join(top, "build/bench/cancel")))
runs = int(os.environ.get("BENCH_RUNS", "5"))
streams = ["tar", "tar.gz", "tar.bz2", "tar.Z"]

os.makedirs(work, exist_ok=True)
os.chdir(work)
if not all(os.path.exists("big." + s) for s in streams):
    print("making big.tar and its compressed forms")
    shutil.rmtree("big", ignore_errors=True)
    os.mkdir("big")
    for i in range(1, 5):
        with open("big/noise%d.bin" % i, "wb") as f:
            f.write(os.urandom(12 << 20))
        subprocess.run("head -c %d /dev/urandom | base64 >big/text%d.txt" % (9 << 20, i), shell=True, check=True)
    with open("big/zeros.bin", "wb") as f:
        f.write(bytes(64 << 20))
    subprocess.run(["tar", "cf", "big.tar", "big"], check=True)
    for tool, suffix in (("gzip", "gz"), ("bzip2", "bz2"), ("compress", "Z")):
        with open("big.tar." + suffix, "wb") as out:
            subprocess.run([tool, "-c", "big.tar"], stdout=out, check=True)
    shutil.rmtree("big")


def one_run(archive, pattern):
    """Milliseconds from SIGINT to exit and the exit status; None when it ended before the signal."""
    shutil.rmtree("out", ignore_errors=True)
    words = [kelpa, "x", archive, "-o", "out/", "--display-dialog=1"] + ([pattern] if pattern else [])
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(kelpa, words)
    drawn = threading.Event()

    def drain():
        while True:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                return
            if not chunk:
                return
            if b"\r" in chunk or b"%" in chunk:
                drawn.set()

    reader = threading.Thread(target=drain, daemon=True)
    reader.start()
    drawn.wait(10)
    time.sleep(0.02)
    done, status = os.waitpid(pid, os.WNOHANG)
    if done:
        os.close(fd)
        return None
    start = time.monotonic()
    os.kill(pid, signal.SIGINT)
    _, status = os.waitpid(pid, 0)
    elapsed = (time.monotonic() - start) * 1000
    os.close(fd)
    reader.join(1)
    return elapsed, os.waitstatus_to_exitcode(status)


print("%-8s %-5s %9s %9s  %s" % ("stream", "walk", "median", "worst", "exit"))
for stream in streams:
    for walk, pattern in (("copy", None), ("skip", "no-such-entry")):
        results = [one_run("big." + stream, pattern) for _ in range(runs)]
        measured = [r for r in results if r]
        if not measured:
            print("%-8s %-5s %9s %9s  ended before the interrupt" % (stream, walk, "-", "-"))
            continue
        times = [t for t, _ in measured]
        codes = sorted({c for _, c in measured})
        note = "" if len(measured) == len(results) else "  (%d of %d ended first)" % (
            len(results) - len(measured), len(results))
        print("%-8s %-5s %7.0fms %7.0fms  %s%s" % (stream, walk, statistics.median(times), max(times),
                                                    ",".join(map(str, codes)), note))
shutil.rmtree("out", ignore_errors=True)
