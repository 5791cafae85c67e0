#!/usr/bin/env bash
# Seed corpora for the reading fuzzers, from the interop fixtures (with a small noise file, so
# that the seeds stay short):
#   make_fuzz_seeds.sh DIR      -> DIR/tar, DIR/cpio, DIR/ar, DIR/single_file, DIR/rpm
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=$1
fx="$out/fixtures"
KELPA_FIXTURE_NOISE=300 "$here/make_fixtures.sh" "$fx" >/dev/null
mkdir -p "$out"/{tar,cpio,ar,single_file,rpm}
cp "$fx"/*.tar "$out/tar/"
cp "$fx"/*.cpio "$out/cpio/"
cp "$fx"/*.a "$out/ar/"
cp "$fx"/*.gz "$fx"/*.tgz "$fx"/*.bz2 "$fx"/*.Z "$out/single_file/"
cp "$fx/synthetic.rpm" "$fx/newc.cpio.gz" "$out/rpm/"
rm -rf "$fx"
