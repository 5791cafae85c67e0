#!/usr/bin/env bash
# Seed corpus for xz_fuzzer: see codec_seeds.sh.
exec bash "$(dirname "$0")/codec_seeds.sh" "${1:?usage: xz_seeds.sh FOLDER}" xz -c
