#!/usr/bin/env bash
# Seeds for rpm_fuzzer (scripts/fuzz.sh rpm): the reading interop fixtures.
exec "$(dirname "$0")/../tests/interop/read/make_fuzz_seeds.sh" rpm "$1"
