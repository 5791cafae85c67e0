#!/usr/bin/env bash
# Creating archives, kelpa against its peers, side by side in one run (hyperfine), with the
# ratios and the peak memory of kelpa. Every command is pinned to the same cores (taskset; the
# CPUS list, default 0-3), so that threads are counted fairly:
#   .tgz of one file of 256 MiB of mixed data, on 4 cores  <= tar -I "pigz -p4" -cf
#     and --threads=1 and 2 against pigz -p1 and -p2 (shown); the default against bsdtar czf
#   the same on one thread                      <= 1.05 x a plain zlib level-6 gzip stream
#   size of the .tgz                            <= 1.005 x the zlib level-6 stream's
#   .tar of the same file                       <= bsdtar cf
#   .tgz of 20,000 small files, on 4 cores      <= tar -I "pigz -p4" -cf
#   .tar of 20,000 small files in nested folders <= 1.2 x GNU tar cf
#   peak memory of kelpa                        < 16 MiB (< 32 MiB for the .tgz on 4 threads)
# Usage: bench/create.sh [ROUNDS]   (KELPA names the tool, default build/native/bin/kelpa; the
# data is made once under BENCH_DATA, default build/bench-create, and kept for later runs).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
kelpa=${KELPA:-$top/build/native/bin/kelpa}
data=${BENCH_DATA:-$top/build/bench-create}
[ -x "$kelpa" ] || { echo "no kelpa tool at $kelpa (scripts/build.sh native)" >&2; exit 1; }
# The plain zlib baseline, a target of the native tree (bench/CMakeLists.txt).
reference=$top/build/native/bin/gzip_reference
[ -x "$reference" ] || { echo "no $reference (scripts/build.sh native)" >&2; exit 1; }
cpus=${CPUS:-0-3}
for tool in hyperfine bsdtar tar pigz taskset /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/setup.sh)" >&2; exit 1; }
done
mkdir -p "$data"
cd "$data"

# 256 MiB of mixed data: the programs, libraries, texts and compressed files of /usr, as one tar
# stream cut to size (about 3:1 for gzip, with incompressible stretches).
size=$((256 * 1024 * 1024))
if [ ! -f big.bin ] || [ "$(stat -c %s big.bin)" -ne "$size" ]; then
  echo "making big.bin ($size bytes)"
  (tar cf - -C /usr lib share 2>/dev/null || true) | head -c "$size" > big.bin
  [ "$(stat -c %s big.bin)" -eq "$size" ] || { echo "bench: /usr holds too little data" >&2; exit 1; }
fi

# 20,000 small files (about 200 to 6,000 bytes) in 200 folders two levels deep.
if [ ! -f small/.complete ]; then
  echo "making small/ (20,000 files)"
  rm -rf small
  offset=0
  for a in $(seq -w 0 19); do
    for b in $(seq -w 0 9); do
      d="small/d$a/e$b"
      mkdir -p "$d"
      bytes=$((200 + (10#$a * 10 + 10#$b) * 29))
      dd if=big.bin iflag=skip_bytes,count_bytes skip="$offset" count=$((bytes * 100)) status=none |
        (cd "$d" && split -b "$bytes" -a 2 -d - f)
      offset=$((offset + bytes * 100))
    done
  done
  touch small/.complete
fi
[ "$(find small -type f -name 'f*' | wc -l)" -eq 20000 ] || { echo "bench: small/ is incomplete" >&2; exit 1; }

# The commands run round by round, one run of each per round, so that the machine's changing load
# falls on all of them alike; each ratio compares medians over the rounds.
pin="taskset -c $cpus"
names=(kelpa_tgz kelpa_tgz_t1 kelpa_tgz_t2 kelpa_tgz_t4 pigz_p1 pigz_p2 pigz_p4 zlib_reference bsdtar_tgz
       kelpa_tar bsdtar_tar kelpa_small_tgz pigz_small_p4 kelpa_small gnutar_small bsdtar_small)
commands=(
  "$pin $kelpa cfz out_kelpa.tgz big.bin"
  "$pin $kelpa cfz out_kelpa_t1.tgz big.bin --threads=1"
  "$pin $kelpa cfz out_kelpa_t2.tgz big.bin --threads=2"
  "$pin $kelpa cfz out_kelpa_t4.tgz big.bin --threads=4"
  "$pin tar -I 'pigz -p1' -cf out_pigz_p1.tgz big.bin"
  "$pin tar -I 'pigz -p2' -cf out_pigz_p2.tgz big.bin"
  "$pin tar -I 'pigz -p4' -cf out_pigz_p4.tgz big.bin"
  "$pin $reference big.bin out_reference.gz"
  "$pin bsdtar czf out_bsdtar.tgz big.bin"
  "$pin $kelpa cf out_kelpa.tar big.bin"
  "$pin bsdtar cf out_bsdtar.tar big.bin"
  "$pin $kelpa cfz out_small_kelpa.tgz small --threads=4"
  "$pin tar -I 'pigz -p4' -cf out_small_pigz.tgz small"
  "$pin $kelpa cf out_small_kelpa.tar small"
  "$pin tar cf out_small_gnutar.tar small"
  "$pin bsdtar cf out_small_bsdtar.tar small"
)
args=()
for i in "${!names[@]}"; do args+=(-n "${names[$i]}" "${commands[$i]}"); done
rm -f times.csv
for round in $(seq 0 "$runs"); do
  # Round 0 warms the caches and is not counted.
  hyperfine --style none --runs 1 --export-csv round.csv "${args[@]}" >/dev/null
  [ "$round" -eq 0 ] || tail -n +2 round.csv >> times.csv
  echo "round $round of $runs done"
done

peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
mem_tgz=$(peak "$kelpa" cfz out_kelpa.tgz big.bin --threads=1)
mem_tgz4=$(peak "$kelpa" cfz out_kelpa.tgz big.bin --threads=4)
mem_tar=$(peak "$kelpa" cf out_kelpa.tar big.bin)
mem_small=$(peak "$kelpa" cf out_small_kelpa.tar small)

# The archives are sound: the peers read them back whole.
tar -xOzf out_kelpa.tgz | cmp -s - big.bin || { echo "bench: out_kelpa.tgz does not hold big.bin" >&2; exit 1; }
for t in t1 t2 t4; do
  cmp -s out_kelpa.tgz "out_kelpa_$t.tgz" || { echo "bench: out_kelpa_$t.tgz differs from out_kelpa.tgz" >&2; exit 1; }
done
[ "$(tar -tf out_small_kelpa.tar | grep -c '/f')" -eq 20000 ] || { echo "bench: out_small_kelpa.tar is short" >&2; exit 1; }

TIMES=times.csv
. "$top/bench/round_stats.sh"
echo
show_times "${names[@]}"
echo "ratios (on cores $cpus):"
ratio kelpa_tgz_t4 pigz_p4 1.00
ratio kelpa_tgz pigz_p4 1.00
ratio kelpa_tgz_t2 pigz_p2
ratio kelpa_tgz_t1 pigz_p1
ratio kelpa_tgz_t1 zlib_reference 1.05
ratio kelpa_tgz bsdtar_tgz 1.00
ratio kelpa_small_tgz pigz_small_p4 1.00
ratio kelpa_tar bsdtar_tar 1.00
ratio kelpa_small gnutar_small 1.20
size() { stat -c %s "$1"; }
echo "sizes against the zlib level-6 stream (target <= 1.005 for kelpa):"
for f in out_kelpa.tgz out_pigz_p4.tgz out_bsdtar.tgz; do
  r=$(awk -v a="$(size "$f")" -v b="$(size out_reference.gz)" 'BEGIN { printf "%.4f", a / b }')
  ok=
  if [ "$f" = out_kelpa.tgz ]; then
    ok=PASS
    awk -v r="$r" 'BEGIN { exit !(r <= 1.005) }' || { ok=FAIL; verdict=1; }
  fi
  printf '  %-16s %10s bytes  %s  %s\n' "$f" "$(size "$f")" "$r" "$ok"
done
echo "peak memory of kelpa (KiB, target < 16384; < 32768 for tgz on 4 threads):"
for m in "tgz_t1 $mem_tgz 16384" "tgz_t4 $mem_tgz4 32768" "tar $mem_tar 16384" "small $mem_small 16384"; do
  set -- $m
  ok=PASS
  [ "$2" -lt "$3" ] || { ok=FAIL; verdict=1; }
  printf '  %-6s %6s  %s\n' "$1" "$2" "$ok"
done
exit $verdict
