#!/usr/bin/env bash
# xz and zstd against their own tools, on a mixed tar of SIZE_MB (256) MiB: reading (kelpa tf
# beside the tool's decompression piped into GNU tar tf, one core for xz as the tool reads on
# one), creating on 4 cores (kelpa's --threads=4 beside tar -I "xz -T4 -6" and
# tar -I "zstd -T4 -3", with the sizes), and the peak memory of each read beside the tool's own
# decompressor. Every command is pinned (taskset) to the same cores; kelpa and the peer take
# turns round by round, and the ratios compare medians.
#   BENCH_DIR=/dev/shm/codecs ROUNDS=5 SIZE_MB=256 CPUS=0-3 bench/codecs.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${BENCH_DIR:-/dev/shm/codecs}
rounds=${ROUNDS:-5}
size_mb=${SIZE_MB:-256}
cpus=${CPUS:-0-3}
one_cpu=${cpus%%[-,]*}
kelpa="$top/build/native/bin/kelpa"
[ -x "$kelpa" ] || "$top/scripts/build.sh" native
mkdir -p "$dir"
cd "$dir"

# The mixed tree: text, source-like files, noise and runs, many small files and a few large.
if [ ! -f mixed.tar ] || [ "$(stat -c %s mixed.tar)" -lt $((size_mb * 1024 * 1024 * 9 / 10)) ]; then
  rm -rf tree mixed.tar
  mkdir -p tree
  python3 - "$size_mb" <<'PY'
import os, random, sys
random.seed(7)
target = int(sys.argv[1]) << 20
words = [''.join(random.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(random.randint(2, 9))) for _ in range(5000)]
made, n = 0, 0
while made < target:
    d = f"tree/d{n // 200:03d}"
    os.makedirs(d, exist_ok=True)
    kind = n % 10
    if kind < 6:
        size = random.randint(200, 60000)
        body = ' '.join(random.choice(words) for _ in range(size // 6)).encode()[:size]
    elif kind < 8:
        size = random.randint(1000, 200000)
        body = os.urandom(size // 4) + bytes(size - size // 4)
    elif kind < 9:
        size = random.randint(100000, 4000000)
        body = os.urandom(size)
    else:
        size = random.randint(1000000, 8000000)
        body = (' '.join(random.choice(words) for _ in range(2000)) + '\n').encode() * (size // 12000 + 1)
        body = body[:size]
    with open(f"{d}/f{n:06d}", 'wb') as f:
        f.write(body)
    made += len(body) + 512
    n += 1
PY
  tar cf mixed.tar tree
fi
[ -f mixed.tar.xz ] || xz -T0 -6 -c mixed.tar >mixed.tar.xz
[ -f mixed.tar.zst ] || zstd -q -T0 -3 -c mixed.tar >mixed.tar.zst

# seconds LABEL CPUS COMMAND: one timed run (wall seconds) of COMMAND pinned to CPUS.
seconds() {
  local cpus=$1
  shift
  local start end
  start=$(date +%s.%N)
  taskset -c "$cpus" bash -c "$*" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
median() { sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

# row LABEL CPUS KELPA_COMMAND PEER_COMMAND: medians of both and the ratio kelpa / peer.
row() {
  local label=$1 cpus=$2 mine=$3 theirs=$4 k=() p=()
  for ((r = 0; r < rounds; r++)); do
    k+=("$(seconds "$cpus" "$mine")")
    p+=("$(seconds "$cpus" "$theirs")")
  done
  local km pm
  km=$(printf '%s\n' "${k[@]}" | median)
  pm=$(printf '%s\n' "${p[@]}" | median)
  printf '%-34s kelpa %7.2f s   peer %7.2f s   ratio %.2f\n' "$label" "$km" "$pm" "$(echo "$km / $pm" | bc -l)"
}

# peak LABEL KELPA_COMMAND PEER_COMMAND: the largest resident size of each, in MiB.
peak() {
  local label=$1 mine=$2 theirs=$3 km pm
  km=$(/usr/bin/time -f %M bash -c "$mine >/dev/null" 2>&1 >/dev/null | tail -n1)
  pm=$(/usr/bin/time -f %M bash -c "$theirs >/dev/null" 2>&1 >/dev/null | tail -n1)
  printf '%-34s kelpa %7.1f MiB peer %7.1f MiB ratio %.2f\n' "$label" "$(echo "$km / 1024" | bc -l)" \
    "$(echo "$pm / 1024" | bc -l)" "$(echo "$km / $pm" | bc -l)"
}

echo "mixed.tar: $(($(stat -c %s mixed.tar) >> 20)) MiB; xz -6 $(($(stat -c %s mixed.tar.xz) >> 20)) MiB," \
  "zstd -3 $(($(stat -c %s mixed.tar.zst) >> 20)) MiB; $rounds rounds, cores $cpus"
row "read .tar.xz (1 core)" "$one_cpu" "$kelpa tf mixed.tar.xz" "xz -dc mixed.tar.xz | tar tf -"
row "read .tar.zst" "$cpus" "$kelpa tf mixed.tar.zst" "zstd -q -dc mixed.tar.zst | tar tf -"
row "create .tar.zst, 4 threads" "$cpus" "$kelpa cf k.tar.zst tree --zstd=3 --threads=4" \
  "tar -I 'zstd -T4 -3' -cf p.tar.zst tree"
printf '%-34s kelpa %d bytes, peer %d bytes, ratio %.4f\n' "  size" "$(stat -c %s k.tar.zst)" \
  "$(stat -c %s p.tar.zst)" "$(echo "$(stat -c %s k.tar.zst) / $(stat -c %s p.tar.zst)" | bc -l)"
row "create .tar.xz, 4 threads" "$cpus" "$kelpa cJf k.tar.xz tree --threads=4" "tar -I 'xz -T4 -6' -cf p.tar.xz tree"
printf '%-34s kelpa %d bytes, peer %d bytes, ratio %.4f\n' "  size" "$(stat -c %s k.tar.xz)" \
  "$(stat -c %s p.tar.xz)" "$(echo "$(stat -c %s k.tar.xz) / $(stat -c %s p.tar.xz)" | bc -l)"
peak "peak memory, read .tar.xz" "$kelpa tf mixed.tar.xz" "xz -dc mixed.tar.xz"
peak "peak memory, read .tar.zst" "$kelpa tf mixed.tar.zst" "zstd -q -dc mixed.tar.zst"
rm -f k.tar.zst p.tar.zst k.tar.xz p.tar.xz
