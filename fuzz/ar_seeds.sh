#!/usr/bin/env bash
# Seeds for ar_fuzzer (scripts/fuzz.sh ar): the reading interop fixtures.
exec "$(dirname "$0")/../tests/interop/read/make_fuzz_seeds.sh" ar "$1"
