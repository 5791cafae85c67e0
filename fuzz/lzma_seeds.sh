#!/usr/bin/env bash
# Seed corpus for lzma_fuzzer: see codec_seeds.sh.
exec bash "$(dirname "$0")/codec_seeds.sh" "${1:?usage: lzma_seeds.sh FOLDER}" xz --format=lzma -c
