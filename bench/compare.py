#!/usr/bin/env python3
"""Two shell commands in turns, medians compared:

    compare.py [--runs N] [--goal R] [--prepare CMD] NAME KELPA_COMMAND PEER_COMMAND

One warm-up round, then N rounds (default 5) in which the two commands take turns, so that a
machine whose speed drifts slows both alike; PREPARE runs untimed before each command. Prints the
medians of the wall times and their ratio, and with --goal whether the ratio is at most R (and by
how much it is missed when not). Exits 1 when a command fails."""
import argparse
import statistics
import subprocess
import sys
import time

parser = argparse.ArgumentParser()
parser.add_argument("--runs", type=int, default=5)
parser.add_argument("--goal", type=float)
parser.add_argument("--prepare", default="true")
parser.add_argument("name")
parser.add_argument("ours")
parser.add_argument("peer")
a = parser.parse_args()

times = {a.ours: [], a.peer: []}
for round in range(a.runs + 1):
    for command in (a.ours, a.peer):
        subprocess.run(["bash", "-c", a.prepare], check=True)
        start = time.monotonic()
        if subprocess.run(["bash", "-c", command], stdout=subprocess.DEVNULL).returncode != 0:
            sys.exit(f"{a.name}: failed: {command}")
        if round > 0:
            times[command].append(time.monotonic() - start)
k, p = statistics.median(times[a.ours]), statistics.median(times[a.peer])
line = f"{a.name:<34} kelpa {k:7.3f} s   peer {p:7.3f} s   ratio {k / p:.3f}"
if a.goal is not None:
    ratio = k / p
    line += f"   goal <= {a.goal:.2f}: " + ("met" if ratio <= a.goal else f"missed by {100 * (ratio / a.goal - 1):.0f}%")
print(line, flush=True)
