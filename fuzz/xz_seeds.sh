#!/usr/bin/env bash
# Seed corpus for xz_fuzzer: see codec_seeds.sh; and the same files with each check xz writes.
set -euo pipefail
out=${1:?usage: xz_seeds.sh FOLDER}
here=$(dirname "$0")
bash "$here/codec_seeds.sh" "$out" xz -c
for check in none crc32 sha256; do bash "$here/codec_seeds.sh" "$out/$check" xz -c --check=$check; done
