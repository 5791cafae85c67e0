#!/usr/bin/env bash
# Creating archives, kelpa against its peers, side by side in one run (hyperfine), with the
# ratios and the peak memory of kelpa:
#   .tgz of one file of 256 MiB of mixed data   <= 1.05 x a plain zlib level-6 gzip stream
#                                               <= bsdtar czf
#   .tar of the same file                       <= bsdtar cf
#   .tar of 20,000 small files in nested folders <= 1.2 x GNU tar cf
#   peak memory of kelpa                        < 16 MiB
# Usage: bench/create.sh [RUNS]   (KELPA names the tool, default build/native/bin/kelpa; the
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

hyperfine --style basic --warmup 1 --runs "$runs" --export-csv times.csv \
  -n kelpa_tgz "$kelpa cfz out_kelpa.tgz big.bin" \
  -n zlib_reference "./gzip_reference big.bin out_reference.gz" \
  -n bsdtar_tgz "bsdtar czf out_bsdtar.tgz big.bin" \
  -n kelpa_tar "$kelpa cf out_kelpa.tar big.bin" \
  -n bsdtar_tar "bsdtar cf out_bsdtar.tar big.bin" \
  -n kelpa_small "$kelpa cf out_small_kelpa.tar small" \
  -n gnutar_small "tar cf out_small_gnutar.tar small" \
  -n bsdtar_small "bsdtar cf out_small_bsdtar.tar small"

peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
mem_tgz=$(peak "$kelpa" cfz out_kelpa.tgz big.bin)
mem_tar=$(peak "$kelpa" cf out_kelpa.tar big.bin)
mem_small=$(peak "$kelpa" cf out_small_kelpa.tar small)

# The archives are sound: the peers read them back whole.
tar -xOzf out_kelpa.tgz | cmp -s - big.bin || { echo "bench: out_kelpa.tgz does not hold big.bin" >&2; exit 1; }
[ "$(tar -tf out_small_kelpa.tar | grep -c '/f')" -eq 20000 ] || { echo "bench: out_small_kelpa.tar is short" >&2; exit 1; }

mean() { awk -F, -v n="$1" '$1 == n { print $2 }' times.csv; }
verdict=0
ratio() {  # ratio NAME BASELINE LIMIT
  local r
  r=$(awk -v a="$(mean "$1")" -v b="$(mean "$2")" 'BEGIN { printf "%.3f", a / b }')
  local ok=PASS
  awk -v r="$r" -v l="$3" 'BEGIN { exit !(r <= l) }' || { ok=FAIL; verdict=1; }
  printf '  %-13s / %-15s %6s  (target <= %s)  %s\n' "$1" "$2" "$r" "$3" "$ok"
}
echo
echo "mean times (s):"
awk -F, 'NR > 1 { printf "  %-15s %8.3f  +- %.3f\n", $1, $2, $3 }' times.csv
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
