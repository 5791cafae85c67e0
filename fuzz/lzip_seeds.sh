#!/usr/bin/env bash
# Seed corpus for lzip_fuzzer: see codec_seeds.sh.
exec bash "$(dirname "$0")/codec_seeds.sh" "${1:?usage: lzip_seeds.sh FOLDER}" lzip -c
