#!/usr/bin/env bash
# Files past 4 GiB, dense (every byte written), through kelpa and GNU tar both ways: kelpa's
# archive listed and extracted by GNU tar and kelpa's own extract, GNU tar's (posix) listed and
# extracted by kelpa, each file compared with cmp; the times of kelpa and of GNU tar for the same
# step and their ratio. A manual run: at its peak it holds three copies of the data, 13.2 GiB
# (the file, one archive, one extraction), so it wants a disk, not a RAM disk; it is never part
# of scripts/test.sh (the 5 GiB sparse file of the tests stands for it there).
# Usage: bench/large_files.sh   (KELPA names the tool, default build/native/bin/kelpa; the data
# goes in a folder of its own under BENCH_DIR, default build/bench-large, removed at the end.)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
kelpa=${KELPA:-$top/build/native/bin/kelpa}
dir=${BENCH_DIR:-$top/build/bench-large}
[ -x "$kelpa" ] || { echo "no kelpa tool at $kelpa (scripts/build.sh native)" >&2; exit 1; }
mkdir -p "$dir"
size=$((4505 << 20))
# A RAM disk would hold it all in memory; and three copies, with some room, must fit: refused up
# front rather than filling the disk or the memory halfway.
[ "$(stat -f -c %T "$dir")" != tmpfs ] || { echo "bench: $dir is a RAM disk; give BENCH_DIR on a disk" >&2; exit 1; }
need=$((size * 3 / 1024 + (1 << 20)))
avail=$(df -Pk "$dir" | awk 'NR == 2 { print $4 }')
[ "$avail" -ge "$need" ] || { echo "bench: $dir has $avail KiB free, this needs $need" >&2; exit 1; }
work=$(mktemp -d "$dir/large.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Seconds a command takes, to the millisecond.
timed() {
  local start end
  start=$(date +%s%N)
  "$@"
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}
ratio() { awk -v k="$1" -v g="$2" 'BEGIN { printf "%.2f", (g > 0 ? k / g : 0) }'; }

# 4.4 GiB of data that is no hole anywhere: every byte is written, in blocks of random data.
echo "making big.bin ($size bytes, dense)"
head -c $((1 << 20)) /dev/urandom >block
for _ in $(seq 4505); do cat block; done >big.bin
rm block
[ "$(stat -c %s big.bin)" -eq "$size" ] || { echo "bench: big.bin is not whole" >&2; exit 1; }
[ "$(stat -c %b big.bin)" -ge $((size / 512)) ] || { echo "bench: big.bin has holes" >&2; exit 1; }

echo "step                        kelpa ms   GNU tar ms   ratio"
row() { printf '%-26s %9s %12s %7s\n' "$1" "$2" "$3" "$(ratio "$2" "$3")"; }

# kelpa's archive: GNU tar lists and extracts it whole.
k=$(timed "$kelpa" cf k.tar big.bin)
g=$(timed tar --format=posix -cf g.tar big.bin)
row create "$k" "$g"
rm g.tar
[ "$(tar -tvf k.tar | awk '{print $3}')" = "$size" ] || fail "GNU tar lists kelpa's entry as $(tar -tvf k.tar | awk '{print $3}')"
mkdir out
tar -xf k.tar -C out
cmp big.bin out/big.bin || fail "GNU tar's extraction of kelpa's archive differs"
rm -rf out k.tar

# GNU tar's archive: kelpa lists its real size and extracts it whole.
tar --format=posix -cf g.tar big.bin
[ "$("$kelpa" tf g.tar | tail -n +2)" = "$(printf 'big.bin\t%s' "$size")" ] || fail "kelpa lists GNU tar's entry as $("$kelpa" tf g.tar | tail -n +2)"
mkdir out
k=$(timed sh -c "cd out && '$kelpa' x ../g.tar")
cmp big.bin out/big.bin || fail "kelpa's extraction of GNU tar's archive differs"
rm -rf out
mkdir out
g=$(timed tar -xf g.tar -C out)
row "extract GNU tar's archive" "$k" "$g"
rm -rf out g.tar

[ "$failures" -eq 0 ] && echo "all passed" && exit 0
echo "$failures failure(s)" >&2
exit 1
