#!/usr/bin/env bash
# Seeds for gzip_fuzzer (scripts/fuzz.sh gzip): the reading interop fixtures, and kelpa's own
# .tgz and .gz with a chunk index behind the data (small chunks of text that compress well, so
# that a seed stays some tens of KiB), written into the folder given.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: gzip_seeds.sh FOLDER}
mkdir -p "$out"
"$top/tests/interop/read/make_fuzz_seeds.sh" single_file "$out"
"$top/scripts/build.sh" native
kelpa="$top/build/native/bin/kelpa"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kelpa_gzip_seeds.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
# Two and three chunks of text with some noise among it: an index that pays for itself.
for chunks in 2 3; do
  { for i in $(seq 1 $((chunks * 2))); do seq $((i * 100000)) $((i * 100000 + 40000)); head -c 30000 /dev/urandom | base64; done; } |
    head -c $((chunks * 1048576 - 1000)) >"text$chunks"
  "$kelpa" -czf "$out/indexed$chunks.tgz" "text$chunks"
  "$kelpa" -cGzf "$out/indexed$chunks.gz" "text$chunks"
done
