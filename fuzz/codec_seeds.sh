#!/usr/bin/env bash
# Seed corpus for the codec fuzzers: small files made by the kind's own tool (a tar, text, noise,
# nothing; streams back to back), written into the folder given. Sourced by NAME_seeds.sh with
# the tool's command for one file: codec_seeds.sh FOLDER COMMAND...
set -euo pipefail
out=${1:?usage: codec_seeds.sh FOLDER COMMAND...}
shift
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
seq 1 2000 >"$work/text"
head -c 3000 /dev/urandom >"$work/noise"
: >"$work/empty"
mkdir "$work/tree" && cp "$work/text" "$work/noise" "$work/tree/"
tar cf "$work/tree.tar" -C "$work" tree
for input in text noise empty tree.tar; do
  "$@" <"$work/$input" >"$out/$input" 2>/dev/null || true
done
{ "$@" <"$work/text"; "$@" <"$work/noise"; } >"$out/joined" 2>/dev/null || true
