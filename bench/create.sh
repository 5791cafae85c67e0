#!/usr/bin/env bash
# Creating archives, kelpa against its peers, side by side in one run (hyperfine), with the
# ratios and the peak memory of kelpa:
#   .tgz of one file of 256 MiB of mixed data   <= 1.05 x a plain zlib level-6 gzip stream
#                                               <= bsdtar czf
#   .tar of the same file                       <= bsdtar cf
#   .tar of 20,000 small files in nested folders <= 1.2 x GNU tar cf
#   peak memory of kelpa                        < 16 MiB
# Usage: bench/create.sh [ROUNDS]   (KELPA names the tool, default build/native/bin/kelpa; the
# data is made once under BENCH_DATA, default build/bench-create, and kept for later runs).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
kelpa=${KELPA:-$top/build/native/bin/kelpa}
data=${BENCH_DATA:-$top/build/bench-create}
[ -x "$kelpa" ] || { echo "no kelpa tool at $kelpa (scripts/build.sh native)" >&2; exit 1; }
for tool in hyperfine bsdtar tar cc /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/setup.sh)" >&2; exit 1; }
done
mkdir -p "$data"
cd "$data"

cc -O2 -o gzip_reference "$top/bench/gzip_reference.c" -lz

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
names=(kelpa_tgz zlib_reference bsdtar_tgz kelpa_tar bsdtar_tar kelpa_small gnutar_small bsdtar_small)
commands=(
  "$kelpa cfz out_kelpa.tgz big.bin"
  "./gzip_reference big.bin out_reference.gz"
  "bsdtar czf out_bsdtar.tgz big.bin"
  "$kelpa cf out_kelpa.tar big.bin"
  "bsdtar cf out_bsdtar.tar big.bin"
  "$kelpa cf out_small_kelpa.tar small"
  "tar cf out_small_gnutar.tar small"
  "bsdtar cf out_small_bsdtar.tar small"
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
mem_tgz=$(peak "$kelpa" cfz out_kelpa.tgz big.bin)
mem_tar=$(peak "$kelpa" cf out_kelpa.tar big.bin)
mem_small=$(peak "$kelpa" cf out_small_kelpa.tar small)

# The archives are sound: the peers read them back whole.
tar -xOzf out_kelpa.tgz | cmp -s - big.bin || { echo "bench: out_kelpa.tgz does not hold big.bin" >&2; exit 1; }
[ "$(tar -tf out_small_kelpa.tar | grep -c '/f')" -eq 20000 ] || { echo "bench: out_small_kelpa.tar is short" >&2; exit 1; }

# median NAME: the median wall time of NAME over the rounds.
median() {
  awk -F, -v n="$1" '$1 == n { print $2 }' times.csv | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
verdict=0
ratio() {  # ratio NAME BASELINE LIMIT
  local r
  r=$(awk -v a="$(median "$1")" -v b="$(median "$2")" 'BEGIN { printf "%.3f", a / b }')
  local ok=PASS
  awk -v r="$r" -v l="$3" 'BEGIN { exit !(r <= l) }' || { ok=FAIL; verdict=1; }
  printf '  %-13s / %-15s %6s  (target <= %s)  %s\n' "$1" "$2" "$r" "$3" "$ok"
}
echo
echo "median wall times over $runs rounds (s), with the fastest and slowest round:"
for n in "${names[@]}"; do
  printf '  %-15s %8.3f' "$n" "$(median "$n")"
  awk -F, -v n="$n" '$1 == n { t = $2 + 0; if (c++ == 0 || t < min) min = t; if (t > max) max = t }
    END { printf "  (%.3f .. %.3f)\n", min, max }' times.csv
done
echo "ratios:"
ratio kelpa_tgz zlib_reference 1.05
ratio kelpa_tgz bsdtar_tgz 1.00
ratio kelpa_tar bsdtar_tar 1.00
ratio kelpa_small gnutar_small 1.20
echo "peak memory of kelpa (KiB, target < 16384):"
for m in "tgz $mem_tgz" "tar $mem_tar" "small $mem_small"; do
  set -- $m
  ok=PASS
  [ "$2" -lt 16384 ] || { ok=FAIL; verdict=1; }
  printf '  %-6s %6s  %s\n' "$1" "$2" "$ok"
done
exit $verdict
