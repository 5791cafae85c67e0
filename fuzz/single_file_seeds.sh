#!/usr/bin/env bash
# Seeds for single_file_fuzzer (scripts/fuzz.sh single_file): the reading interop fixtures.
exec "$(dirname "$0")/../tests/interop/read/make_fuzz_seeds.sh" single_file "$1"
