#!/usr/bin/env bash
# Seeds for cpio_fuzzer (scripts/fuzz.sh cpio): the reading interop fixtures.
exec "$(dirname "$0")/../tests/interop/read/make_fuzz_seeds.sh" cpio "$1"
