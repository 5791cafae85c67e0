#!/usr/bin/env bash
# The damage table once more with zlib's inflate where the build reads gzip with ISA-L's: both
# must list, extract and fail alike.
KELPA_INFLATE=zlib exec bash "$(dirname "${BASH_SOURCE[0]}")/read_damage_test.sh"
