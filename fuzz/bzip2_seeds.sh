#!/usr/bin/env bash
# Seed corpus for bzip2_fuzzer, written into the folder given: the start of the files bzip2,
# pbzip2 and lbzip2 make in the stream interop test (up to 60,000 bytes each), and a few small
# files of every shape the reader knows: empty streams, streams back to back, zeros behind them,
# and blocks whose table of byte values spells the block magic and the end magic.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: bzip2_seeds.sh FOLDER}
mkdir -p "$out"
out=$(cd "$out" && pwd)
"$top/scripts/build.sh" native
KELPA_SEED_DIR=$out "$top/build/native/bin/streams_peer_test" \
  --gtest_filter='Bzip2BlocksInterop.ReadsWhatEveryPeerWritesOnAnyThreads' >/dev/null
bzip2 -c </dev/null >"$out/empty.bz2"
printf 'kelpa' | bzip2 -1 -c >"$out/word.bz2"
cat "$out/word.bz2" "$out/empty.bz2" "$out/word.bz2" >"$out/three.bz2"
{ cat "$out/word.bz2"; head -c 100 /dev/zero; } >"$out/zeros_after.bz2"
# Bytes 0x32 0x33 ... chosen so that the groups 3, 4 and 5 of the byte map read 3141 5926 5359
# (and 1772 4538 5090), never one byte twice in a row.
spell() {
  python3 - "$1" <<'PY'
import random, sys
words = [int(sys.argv[1][i:i + 4], 16) for i in (0, 4, 8)]
values = [(3 + g) * 16 + i for g, w in enumerate(words) for i in range(16) if w & (0x8000 >> i)]
rng, last, out = random.Random(5), None, bytearray()
while len(out) < 30000:
    b = rng.choice(values)
    if b != last:
        out.append(b)
        last = b
sys.stdout.buffer.write(bytes(out))
PY
}
spell 314159265359 | bzip2 -1 -c >"$out/planted_block_magic.bz2"
spell 177245385090 | bzip2 -1 -c >"$out/planted_end_magic.bz2"
