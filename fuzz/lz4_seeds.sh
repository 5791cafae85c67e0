#!/usr/bin/env bash
# Seed corpus for lz4_fuzzer: see codec_seeds.sh.
exec bash "$(dirname "$0")/codec_seeds.sh" "${1:?usage: lz4_seeds.sh FOLDER}" lz4 -q -c
