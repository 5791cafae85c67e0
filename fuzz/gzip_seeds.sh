#!/usr/bin/env bash
# Seeds for gzip_fuzzer (scripts/fuzz.sh gzip): the reading interop fixtures, and kelpa's own
# .tgz and .gz with a chunk index behind the data (small chunks of text that compress well, so
# that a seed stays some tens of KiB), written into the folder given.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: gzip_seeds.sh FOLDER}
mkdir -p "$out"
out=$(cd "$out" && pwd)
"$top/tests/interop/read/make_fuzz_seeds.sh" single_file "$out"
"$top/scripts/build.sh" native
kelpa="$top/build/native/bin/kelpa"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kelpa_gzip_seeds.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
# Two and three chunks, each of text that compresses to almost nothing and noise that does not:
# just enough compressed bytes (some 40 KiB a chunk) for the index to pay for itself.
for chunks in 2 3; do
  python3 -c '
import base64, os, sys
chunks = int(sys.argv[1])
out = b""
for i in range(chunks):
    out += (b"line %d of the kelpa chunk index seed\n" % i) * 26000 + base64.b64encode(os.urandom(40000))
sys.stdout.buffer.write(out[: chunks * 1048576 - 1000])' "$chunks" >"text$chunks"
  "$kelpa" -czf "$out/indexed$chunks.tgz" "text$chunks"
  "$kelpa" -cGzf "$out/indexed$chunks.gz" "text$chunks"
done
