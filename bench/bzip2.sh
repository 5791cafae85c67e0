#!/usr/bin/env bash
# bzip2 on every core, kelpa against the parallel bzip2 programs, side by side in one run
# (hyperfine, one run of each command per round, medians over the rounds), with the ratios and
# the peak memory of kelpa. Every command is pinned to the same cores (taskset; the CPUS list,
# default 0-3, four cores):
#   .tar.bz2 of one file of 256 MiB of mixed data     <= 0.9 x tar -I "pbzip2 -p4" -cf
#     (and, shown: --threads=1 against bzip2 -9, lbzip2 -n4)
#   size of that .tar.bz2                             <= 1.001 x bzip2 -9 of the same tar
#   list (tf) of a .tar.bz2 made by bzip2 -9          <= 1.0 x lbzip2 -d -n4 | tar tf -
#   extract (xf) of it                                <= 1.0 x lbzip2 -d -n4 | tar xf -
#   (shown: list of the files pbzip2 and lbzip2 made, against lbzip2 -d -n4)
#   peak memory of kelpa on 4 threads                 < 64 MiB, each way
# Shown as well, on one thread, what the codecs cost apart from any threading: tar with pbzip2
# -p1 against tar with bzip2 -9 (the same library; pbzip2 cuts its blocks at 900,000 input
# bytes, bzip2 where libbz2's block is full), and libbz2's decoding (bzip2 -d, one core)
# against lbzip2's own (lbzip2 -d -n1).
# Usage: bench/bzip2.sh [ROUNDS]   (KELPA names the tool, default build/native/bin/kelpa; the
# data is the 256 MiB file that bench/create.sh makes, under BENCH_DATA, default
# build/bench-create, made here when missing and kept for later runs).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
kelpa=${KELPA:-$top/build/native/bin/kelpa}
data=${BENCH_DATA:-$top/build/bench-create}
[ -x "$kelpa" ] || { echo "no kelpa tool at $kelpa (scripts/build.sh native)" >&2; exit 1; }
kelpa=$(realpath "$kelpa")
cpus=${CPUS:-0-3}
for tool in hyperfine tar bzip2 pbzip2 lbzip2 taskset /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/setup.sh)" >&2; exit 1; }
done
mkdir -p "$data"
cd "$data"

# 256 MiB of mixed data: the programs, libraries, texts and compressed files of /usr, as one tar
# stream cut to size (as bench/create.sh makes it).
size=$((256 * 1024 * 1024))
if [ ! -f big.bin ] || [ "$(stat -c %s big.bin)" -ne "$size" ]; then
  echo "making big.bin ($size bytes)"
  (tar cf - -C /usr lib share 2>/dev/null || true) | head -c "$size" > big.bin
  [ "$(stat -c %s big.bin)" -eq "$size" ] || { echo "bench: /usr holds too little data" >&2; exit 1; }
fi
# The tar kelpa makes of it, compressed by each peer: the files to read, and the size to match.
"$kelpa" cf bz_kelpa.tar big.bin
for f in bz_bzip2.tar.bz2:"bzip2 -9" bz_pbzip2.tar.bz2:"pbzip2 -9 -p4" bz_lbzip2.tar.bz2:"lbzip2 -9 -n4"; do
  name=${f%%:*}
  [ -f "$name" ] && [ "$name" -nt bz_kelpa.tar ] || ${f#*:} -c < bz_kelpa.tar > "$name"
done

pin="taskset -c $cpus"
out="$data/bz_out"
one="taskset -c ${cpus%%[-,]*}"
names=(kelpa_cBf pbzip2_p4 lbzip2_n4 kelpa_cBf_t1 bzip2_9 pbzip2_p1
       kelpa_tf lbzip2_tf kelpa_xf lbzip2_xf kelpa_tf_pbzip2 kelpa_tf_lbzip2 lbzip2_dc_pbzip2
       bzip2_d lbzip2_d_n1)
commands=(
  "$pin $kelpa cBf bz_out_kelpa.tar.bz2 big.bin"
  "$pin tar -I 'pbzip2 -p4' -cf bz_out_pbzip2.tar.bz2 big.bin"
  "$pin tar -I 'lbzip2 -n4' -cf bz_out_lbzip2.tar.bz2 big.bin"
  "$pin $kelpa cBf bz_out_kelpa_t1.tar.bz2 big.bin --threads=1"
  "$pin tar -I 'bzip2 -9' -cf bz_out_bzip2.tar.bz2 big.bin"
  "$pin tar -I 'pbzip2 -p1 -9' -cf bz_out_pbzip2_p1.tar.bz2 big.bin"
  "$pin $kelpa tf bz_bzip2.tar.bz2"
  "$pin sh -c 'lbzip2 -d -n4 < bz_bzip2.tar.bz2 | tar tf -'"
  "rm -rf $out && mkdir $out && cd $out && $pin $kelpa xf ../bz_bzip2.tar.bz2"
  "rm -rf $out && mkdir $out && cd $out && $pin sh -c 'lbzip2 -d -n4 < ../bz_bzip2.tar.bz2 | tar xf -'"
  "$pin $kelpa tf bz_pbzip2.tar.bz2"
  "$pin $kelpa tf bz_lbzip2.tar.bz2"
  "$pin sh -c 'lbzip2 -d -n4 < bz_pbzip2.tar.bz2 | tar tf -'"
  "$one sh -c 'bzip2 -dc bz_bzip2.tar.bz2 > /dev/null'"
  "$one sh -c 'lbzip2 -d -n1 < bz_bzip2.tar.bz2 > /dev/null'"
)
args=()
for i in "${!names[@]}"; do args+=(-n "${names[$i]}" "${commands[$i]}"); done
rm -f bz_times.csv
for round in $(seq 0 "$runs"); do
  # Round 0 warms the caches and is not counted.
  hyperfine --style none --runs 1 --export-csv bz_round.csv "${args[@]}" >/dev/null
  [ "$round" -eq 0 ] || tail -n +2 bz_round.csv >> bz_times.csv
  echo "round $round of $runs done"
done

peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
mem_c=$($pin /usr/bin/time -f %M "$kelpa" cBf bz_out_kelpa.tar.bz2 big.bin 2>&1 >/dev/null | tail -n 1)
mem_t=$($pin /usr/bin/time -f %M "$kelpa" tf bz_bzip2.tar.bz2 2>&1 >/dev/null | tail -n 1)
rm -rf "$out" && mkdir "$out"
mem_x=$(cd "$out" && $pin /usr/bin/time -f %M "$kelpa" xf ../bz_bzip2.tar.bz2 2>&1 >/dev/null | tail -n 1)
cmp -s "$out/big.bin" big.bin || { echo "bench: kelpa xf did not give big.bin back" >&2; exit 1; }
rm -rf "$out"

# The archives are sound and the thread count does not change them.
cmp -s bz_out_kelpa.tar.bz2 bz_out_kelpa_t1.tar.bz2 || { echo "bench: --threads=1 wrote other bytes" >&2; exit 1; }
bzip2 -t bz_out_kelpa.tar.bz2 || { echo "bench: bzip2 -t refuses kelpa's archive" >&2; exit 1; }
bzip2 -dc bz_out_kelpa.tar.bz2 | cmp -s - bz_kelpa.tar || { echo "bench: kelpa's archive is not its tar" >&2; exit 1; }

TIMES=bz_times.csv
. "$top/bench/round_stats.sh"
echo
show_times "${names[@]}"
echo "ratios (on cores $cpus):"
ratio kelpa_cBf pbzip2_p4 0.90
ratio kelpa_cBf lbzip2_n4
ratio kelpa_cBf_t1 bzip2_9
ratio kelpa_tf lbzip2_tf 1.00
ratio kelpa_xf lbzip2_xf 1.00
ratio kelpa_tf_pbzip2 lbzip2_dc_pbzip2
echo "the codecs on one thread (shown):"
ratio pbzip2_p1 bzip2_9
ratio bzip2_d lbzip2_d_n1
size() { stat -c %s "$1"; }
echo "sizes against bzip2 -9 of the same tar (target <= 1.001 for kelpa):"
for f in bz_out_kelpa.tar.bz2 bz_pbzip2.tar.bz2 bz_lbzip2.tar.bz2; do
  r=$(awk -v a="$(size "$f")" -v b="$(size bz_bzip2.tar.bz2)" 'BEGIN { printf "%.5f", a / b }')
  ok=
  if [ "$f" = bz_out_kelpa.tar.bz2 ]; then
    ok=PASS
    awk -v r="$r" 'BEGIN { exit !(r <= 1.001) }' || { ok=FAIL; verdict=1; }
  fi
  printf '  %-22s %10s bytes  %s  %s\n' "$f" "$(size "$f")" "$r" "$ok"
done
echo "peak memory of kelpa on cores $cpus (KiB, target < 65536):"
for m in "cBf $mem_c" "tf $mem_t" "xf $mem_x"; do
  set -- $m
  ok=PASS
  [ "$2" -lt 65536 ] || { ok=FAIL; verdict=1; }
  printf '  %-4s %6s  %s\n' "$1" "$2" "$ok"
done
exit $verdict
