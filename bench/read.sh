#!/usr/bin/env bash
# Reading speed and memory of kelpa against the peers, side by side in one run:
#   bench/read.sh [KELPA]        (KELPA defaults to build/native/bin/kelpa)
# - extracting and listing a .tgz of at least 256 MiB: kelpa x / l against bsdtar xzf / tzf
#   (zlib-based, like kelpa); target at most 1.0 times bsdtar (kelpa checks every member's
#   CRC-32, bsdtar does not);
# - extracting 20,000 small files in nested folders from a plain tar: kelpa x against GNU tar xf;
#   target at most 1.0 times tar; with strace at hand, the openat calls of each (GNU tar opens each
#   file once by its whole name; kelpa walks from the folders it keeps open, one open for a file);
# - peak memory of every kelpa run; target under 16 MiB.
# Prints each comparison with its ratio. Every command is pinned to the same cores (taskset; the
# CPUS list, default 0-3). The data stays in $BENCH_DIR (default build/bench/read)
# between runs; delete it to make it anew.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
kelpa=$(realpath "${1:-$top/build/native/bin/kelpa}")
dir=${BENCH_DIR:-$top/build/bench/read}
runs=${BENCH_RUNS:-5}
pin="taskset -c ${CPUS:-0-3}"
mkdir -p "$dir"
cd "$dir"

# ---- data -----------------------------------------------------------------------------------------
if [ ! -f big.tgz ]; then
  echo "making big.tgz (half noise, half text; the archive itself is over 256 MiB)"
  rm -rf big && mkdir -p big
  for i in $(seq -w 1 40); do
    mkdir -p "big/part$((10#$i % 4))"
    head -c $((4 << 20)) /dev/urandom >"big/part$((10#$i % 4))/noise$i.bin"
    head -c $((3 << 20)) /dev/urandom | base64 >"big/part$((10#$i % 4))/text$i.txt"
  done
  tar -czf big.tgz big
  rm -rf big
fi
if [ ! -f small.tar ]; then
  echo "making small.tar (20,000 files of 100 to 4000 bytes in 400 nested folders)"
  rm -rf small && mkdir -p small
  for d in $(seq 0 399); do
    sub="small/d$((d % 20))/e$((d / 20))"
    mkdir -p "$sub"
    for f in $(seq 0 49); do head -c $((100 + (d * 50 + f) * 37 % 3900)) /dev/urandom >"$sub/f$f"; done
  done
  tar -cf small.tar small
  rm -rf small
fi
echo "big.tgz $(($(stat -c %s big.tgz) >> 20)) MiB, small.tar $(($(stat -c %s small.tar) >> 20)) MiB, $(tar -tf small.tar | grep -vc '/$') files"

# ---- timing ---------------------------------------------------------------------------------------
# compare NAME KELPA_COMMAND PEER_COMMAND [PREPARE]: the two commands take turns, one warm-up
# round and then $runs rounds, so that a machine whose speed drifts slows both alike; PREPARE runs
# untimed before each. Prints the medians of the wall times and their ratio.
compare() {
  python3 - "$runs" "$@" <<'PY'
import statistics, subprocess, sys, time
runs, name, ours, peer = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
prepare = sys.argv[5] if len(sys.argv) > 5 else "true"
times = {ours: [], peer: []}
for round in range(runs + 1):
    for command in (ours, peer):
        subprocess.run(["bash", "-c", prepare], check=True)
        start = time.monotonic()
        subprocess.run(["bash", "-c", command], check=True, stdout=subprocess.DEVNULL)
        if round > 0:
            times[command].append(time.monotonic() - start)
k, p = statistics.median(times[ours]), statistics.median(times[peer])
print(f"{name:<18} kelpa {k:7.3f} s   peer {p:7.3f} s   ratio {k / p:.3f}")
PY
}

out="$dir/out"
fresh="rm -rf $out && mkdir -p $out"
compare "tgz extract" "cd $out && $pin $kelpa x $dir/big.tgz" "cd $out && $pin bsdtar -xzf $dir/big.tgz" "$fresh"
compare "tgz list" "$pin $kelpa l $dir/big.tgz >/dev/null" "$pin bsdtar -tzf $dir/big.tgz >/dev/null"
compare "small tar extract" "cd $out && $pin $kelpa x $dir/small.tar" "cd $out && $pin tar -xf $dir/small.tar" "$fresh"

# The openat calls of one extraction of small.tar (strace -f -c), in a fresh output folder.
opens() {
  eval "$fresh"
  (cd "$out" && strace -f -c -e trace=openat -o "$dir/strace" "$@" >/dev/null)
  awk '$NF == "openat" { print $4 }' "$dir/strace"
}
if command -v strace >/dev/null; then
  echo "small tar extract openat calls: kelpa $(opens "$kelpa" x "$dir/small.tar"), tar $(opens tar -xf "$dir/small.tar")"
fi

# ---- memory ---------------------------------------------------------------------------------------
# peak resident set of one run, in KiB (in a fresh output folder)
peak() {
  eval "$fresh"
  (cd "$out" && /usr/bin/time -f %M -o "$dir/peak" "$@" >/dev/null)
  cat "$dir/peak"
}
echo "peak memory (KiB): tgz extract $(peak "$kelpa" x "$dir/big.tgz"), tgz list $(peak "$kelpa" l "$dir/big.tgz")," \
  "small tar extract $(peak "$kelpa" x "$dir/small.tar"); bsdtar xzf $(peak bsdtar -xzf "$dir/big.tgz")," \
  "tar xf $(peak tar -xf "$dir/small.tar")"
rm -rf "$out"
