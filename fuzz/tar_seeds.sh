#!/usr/bin/env bash
# Seeds for tar_fuzzer (scripts/fuzz.sh tar): the reading interop fixtures.
exec "$(dirname "$0")/../tests/interop/read/make_fuzz_seeds.sh" tar "$1"
