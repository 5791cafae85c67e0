#!/usr/bin/env bash
# Speed of the streams against the peer programs, side by side in one run (a benchmark, not a
# test). Prints each comparison and its ratio kelpa / peer (at most 1.00 or 1.05 is the target).
#   .Z decoding     kelpa's print command and the bare stream vs compress -d -c (ncompress)
#   tar.bz2 reading kelpa's print command and the bare stream vs bzip2 -dc      (target 1.05)
#   tar.bz2 writing kelpa's cfB and the bare stream vs bzip2 -9 -c               (target 1.05)
# The bare stream is bench/streams_bench.cpp, a target of the native tree. Each kelpa row is
# checked first to give the very bytes of its peer; one that does not stops the run.
# RUNS (default 5) sets the rounds; the data (64 MiB of text, binaries, already
# compressed files and random bytes) is made once under BENCH_DIR, default build/bench-streams.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
runs=${RUNS:-5}
work=${BENCH_DIR:-build/bench-streams}
mkdir -p "$work"

scripts/build.sh native
bench=build/native/bin/streams_bench
kelpa=build/native/bin/kelpa

data=$work/mixed.bin
if [ ! -f "$data" ]; then
  # Text comes first: data that began with a tar header would be read as a tar.Z, whose print
  # gives its members rather than the whole stream. head closes the pipe early: tar's broken
  # pipe is expected.
  { cat /usr/share/common-licenses/GPL-3 /usr/share/common-licenses/GPL-2
    tar cf - /usr/include /usr/share/man /usr/lib/x86_64-linux-gnu /usr/bin 2>/dev/null | head -c 60M || true
    head -c 4M /dev/urandom; } > "$data.part"
  truncate -s 64M "$data.part"
  mv "$data.part" "$data"
fi
[ -f "$work/mixed.Z" ] || compress -c -b16 < "$data" > "$work/mixed.Z"
[ -f "$work/mixed.tar" ] || tar -C "$work" -cf "$work/mixed.tar" mixed.bin
[ -f "$work/mixed.tar.bz2" ] || bzip2 -9 -c "$work/mixed.tar" > "$work/mixed.tar.bz2"
echo "data: $(stat -c %s "$data") bytes; .Z $(stat -c %s "$work/mixed.Z"); tar.bz2 $(stat -c %s "$work/mixed.tar.bz2")"

# A kelpa row is measured only once the command has given the right bytes.
kelpa_prints() {   # archive
  "$kelpa" pf "$1" | cmp -s - "$data" || { echo "bench: kelpa pf $1 gives other bytes" >&2; exit 1; }
}

# Runs the commands in turn, RUNS rounds after one warm-up round, so that a busy machine slows
# every command alike; prints the medians of wall and CPU time (user + system) and the ratios
# to the first command, the peer. Output goes to /dev/null.
compare() {   # title, peer command, kelpa commands...
  local title=$1
  shift
  echo
  echo "== $title"
  python3 - "$runs" "$@" <<'PY'
import os, shlex, statistics, subprocess, sys, time
runs, commands = int(sys.argv[1]), sys.argv[2:]
wall = {c: [] for c in commands}
cpu = {c: [] for c in commands}
for round in range(runs + 1):
    for c in commands:
        start = time.monotonic()
        p = subprocess.Popen(shlex.split(c), stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(p.pid, 0)
        elapsed = time.monotonic() - start
        if status != 0:
            sys.exit(f"failed: {c}")
        if round > 0:
            wall[c].append(elapsed)
            cpu[c].append(usage.ru_utime + usage.ru_stime)
peer = commands[0]
pw, pc = statistics.median(wall[peer]), statistics.median(cpu[peer])
print(f"  peer   wall {pw:7.3f} s  cpu {pc:7.3f} s  {peer}")
for c in commands[1:]:
    w, u = statistics.median(wall[c]), statistics.median(cpu[c])
    print(f"  kelpa  wall {w:7.3f} s  cpu {u:7.3f} s  ratio wall {w / pw:.3f}  cpu {u / pc:.3f}  {c}")
PY
}

# Check the bare stream decodes to the very bytes first.
"$bench" read "$work/mixed.Z" "$work/check" && cmp "$work/check" "$data"
"$bench" read "$work/mixed.tar.bz2" "$work/check" && cmp "$work/check" "$work/mixed.tar"
rm -f "$work/check"

kelpa_prints "$work/mixed.Z"
compare ".Z decoding" "compress -d -c $work/mixed.Z" "$bench read $work/mixed.Z" "$kelpa pf $work/mixed.Z"

kelpa_prints "$work/mixed.tar.bz2"
compare "tar.bz2 reading" "bzip2 -dc $work/mixed.tar.bz2" "$bench read $work/mixed.tar.bz2" \
  "$kelpa pf $work/mixed.tar.bz2"

(cd "$work" && "$top/$kelpa" cfB out.tar.bz2 mixed.bin)
bzip2 -dc "$work/out.tar.bz2" | tar -xOf - mixed.bin | cmp -s - "$data" ||
  { echo "bench: kelpa cfB does not write the file's bytes" >&2; exit 1; }
compare "tar.bz2 writing" "bzip2 -9 -c $work/mixed.tar" "$bench write bzip2 9 $work/mixed.tar /dev/null" \
  "bash -c 'cd $work && exec $top/$kelpa cfB out.tar.bz2 mixed.bin'"
