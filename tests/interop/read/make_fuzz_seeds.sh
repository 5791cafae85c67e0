#!/usr/bin/env bash
# Seeds for one reading fuzzer, from the interop fixtures (with a small noise file, so that the
# seeds stay short):
#   make_fuzz_seeds.sh KIND DIR      KIND: tar, cpio, ar, single_file or rpm
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
kind=$1
out=$2
fx=$(mktemp -d "${TMPDIR:-/tmp}/kelpa-seeds.XXXXXX")
trap 'rm -rf "$fx"' EXIT
KELPA_FIXTURE_NOISE=300 "$here/make_fixtures.sh" "$fx" >/dev/null
mkdir -p "$out"
case $kind in
  tar) cp "$fx"/*.tar "$out/" ;;
  cpio) cp "$fx"/*.cpio "$out/" ;;
  ar) cp "$fx"/*.a "$out/" ;;
  single_file) cp "$fx"/*.gz "$fx"/*.tgz "$fx"/*.bz2 "$fx"/*.Z "$out/" ;;
  rpm) cp "$fx/synthetic.rpm" "$fx/newc.cpio.gz" "$out/" ;;
  *) echo "make_fuzz_seeds.sh: unknown kind $kind" >&2; exit 2 ;;
esac
