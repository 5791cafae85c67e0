#!/usr/bin/env bash
# Seed corpus for zstd_fuzzer: see codec_seeds.sh.
exec bash "$(dirname "$0")/codec_seeds.sh" "${1:?usage: zstd_seeds.sh FOLDER}" zstd -q -c
