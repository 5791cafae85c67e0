#!/usr/bin/env bash
# Seed corpus for compress_fuzzer: the .Z files that the stream interop test makes with compress
# (the start of each, up to 6000 bytes), written into the folder given.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: compress_seeds.sh FOLDER}
mkdir -p "$out"
"$top/scripts/build.sh" native
KELPA_SEED_DIR=$(cd "$out" && pwd) "$top/build/native/bin/streams_peer_test" \
  --gtest_filter='*CompressInterop*' >/dev/null
