#!/usr/bin/env bash
# Reading gzip: kelpa against the peers, side by side in one run, every command pinned.
#   bench/gzip_read.sh [KELPA]        (KELPA defaults to build/native/bin/kelpa)
# Data: a tar of 256 MiB, 60% text and 40% noise, as GNU tar's .tgz (gzip -6, no index) and as
# kelpa's own .tgz (with its chunk index). Rows and goals:
# - any .tgz, one core (CPUS1, default 0): kelpa tf <= 1.0 x `igzip -dc | tar tf -` and
#   <= 0.65 x bsdtar tzf (ISA-L's inflate); the same with KELPA_INFLATE=zlib, for comparison;
# - kelpa's .tgz, four cores (CPUS4, default 0-3): kelpa tf <= 0.35 x bsdtar tzf; kelpa xf
#   <= 0.5 x bsdtar xzf;
# - what the index costs: its bytes against the archive's (at most 0.1%), and the archive against
#   one made without full flushes (GNU tar's at the same level, for scale);
# - peak memory of kelpa's four-core runs: under 64 MiB.
# The data stays in $BENCH_DIR (default build/bench/gzip_read) between runs; put it on a RAM
# disk (/dev/shm/...) to measure the programs rather than the disk.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
kelpa=$(realpath "${1:-$top/build/native/bin/kelpa}")
dir=${BENCH_DIR:-$top/build/bench/gzip_read}
runs=${BENCH_RUNS:-5}
one="taskset -c ${CPUS1:-0}"
four="taskset -c ${CPUS4:-0-3}"
compare() { python3 "$top/bench/compare.py" --runs "$runs" "$@"; }
mkdir -p "$dir"
cd "$dir"

if [ ! -f gnu.tgz ] || [ ! -f kelpa.tgz ]; then
  echo "making the data: 256 MiB, 60% text and 40% noise"
  rm -rf data && mkdir -p data
  python3 - <<'PY'
import os, random
random.seed(26)
syllables = ["ka", "el", "pa", "ar", "chi", "ve", "st", "re", "am", "in", "de", "flo", "to", "ne", "ri"]
words = ["".join(random.choice(syllables) for _ in range(random.randint(1, 4))) for _ in range(3000)]
for i in range(24):
    os.makedirs(f"data/part{i % 4}", exist_ok=True)
    with open(f"data/part{i % 4}/text{i}.txt", "w") as f:
        size = 0
        while size < (6.4 * (1 << 20)):
            line = " ".join(random.choices(words, k=random.randint(4, 14))) + ".\n"
            f.write(line)
            size += len(line)
    with open(f"data/part{i % 4}/noise{i}.bin", "wb") as f:
        f.write(os.urandom(int(4.27 * (1 << 20))))
PY
  tar -czf gnu.tgz data
  "$kelpa" -czf kelpa.tgz data
  rm -rf data
fi
echo "gnu.tgz $(($(stat -c %s gnu.tgz) >> 20)) MiB, kelpa.tgz $(($(stat -c %s kelpa.tgz) >> 20)) MiB"

echo "-- any .tgz, one core"
compare --goal 1.0 "tf gnu.tgz vs igzip -dc | tar tf -" "$one $kelpa tf gnu.tgz" "$one bash -c 'igzip -dc gnu.tgz | tar tf -'"
compare --goal 0.65 "tf gnu.tgz vs bsdtar" "$one $kelpa tf gnu.tgz" "$one bsdtar -tzf gnu.tgz"
compare "tf gnu.tgz, zlib, vs bsdtar" "KELPA_INFLATE=zlib $one $kelpa tf gnu.tgz" "$one bsdtar -tzf gnu.tgz"
echo "-- kelpa's .tgz, four cores"
compare --goal 0.35 "tf kelpa.tgz vs bsdtar" "$four $kelpa tf kelpa.tgz" "$four bsdtar -tzf kelpa.tgz"
compare "tf kelpa.tgz, zlib, vs bsdtar" "KELPA_INFLATE=zlib $four $kelpa tf kelpa.tgz" "$four bsdtar -tzf kelpa.tgz"
out="$dir/out"
compare --goal 0.5 --prepare "rm -rf $out && mkdir -p $out" "xf kelpa.tgz vs bsdtar" \
  "cd $out && $four $kelpa xf $dir/kelpa.tgz" "cd $out && $four bsdtar -xzf $dir/kelpa.tgz"

echo "-- the index"
size=$(stat -c %s kelpa.tgz)
index=$(tail -c 14 kelpa.tgz | head -c 4 | od -An -tu4 | xargs)
python3 -c "import sys; s, i, g = map(int, sys.argv[1:]); r = 100 * i / s; print(f'index {i} bytes of {s}: {r:.4f}% (goal <= 0.1%: {\"met\" if r <= 0.1 else \"missed\"}); archive {100 * (s / g - 1):+.3f}% against gzip -6 of the same tar')" \
  "$size" "$index" "$(stat -c %s gnu.tgz)"

echo "-- peak memory, four cores (KiB; goal under 65536)"
peak() {
  rm -rf "$out" && mkdir -p "$out"
  (cd "$out" && $four /usr/bin/time -f %M -o "$dir/peak" "$@" >/dev/null)
  cat "$dir/peak"
}
echo "kelpa tf kelpa.tgz $(peak "$kelpa" tf "$dir/kelpa.tgz"), xf kelpa.tgz $(peak "$kelpa" xf "$dir/kelpa.tgz"), tf gnu.tgz $(peak "$kelpa" tf "$dir/gnu.tgz")"
rm -rf "$out"
