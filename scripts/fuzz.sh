#!/usr/bin/env bash
# Runs one libFuzzer target of fuzz/ for a while: scripts/fuzz.sh NAME [SECONDS] [libFuzzer args]
# (NAME without _fuzzer; 600 seconds by default). Builds build/fuzz, keeps the growing corpus in
# build/fuzz-corpus/NAME, seeds it first from fuzz/NAME_seeds.sh when there is one, and leaves
# crash reproducers in build/fuzz-artifacts/NAME. The last lines are libFuzzer's final figures.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
name=${1:?usage: fuzz.sh NAME [SECONDS] [libFuzzer args...]}
seconds=${2:-600}
shift $(( $# >= 2 ? 2 : 1 ))

scripts/build.sh fuzz
corpus=build/fuzz-corpus/$name
seeds=build/fuzz-seeds/$name
artifacts=build/fuzz-artifacts/$name
mkdir -p "$corpus" "$seeds" "$artifacts"
if [ -x "fuzz/${name}_seeds.sh" ] || [ -f "fuzz/${name}_seeds.sh" ]; then
  bash "fuzz/${name}_seeds.sh" "$seeds"
fi

"build/fuzz/bin/${name}_fuzzer" "$corpus" "$seeds" -max_total_time="$seconds" \
  -artifact_prefix="$artifacts/" -print_final_stats=1 "$@"
