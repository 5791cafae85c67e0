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
out=$(cd "$out" && pwd)
case $kind in
  tar)
    cp "$fx"/*.tar "$out/"
    # Today's headers, small: pax names and times, a global header, sparse maps of every form,
    # base-256 numbers (a uid past the octal field, a time before 1970).
    (cd "$fx/src" && tar --format=pax -cf "$out/pax.tar" "$(ls -d directory_with_* | head -n1)" short.txt link hard &&
      bsdtar --format=pax -cf "$out/bsdtar-pax.tar" short.txt dir &&
      tar --format=gnu --owner=root:3000000 -cf "$out/base256-uid.tar" short.txt &&
      touch -d @-1000 empty && tar --format=gnu -cf "$out/base256-mtime.tar" empty)
    mkdir -p "$fx/sparse" && (cd "$fx/sparse" && truncate -s 40K holes && printf 'x' | dd of=holes bs=1 seek=20000 conv=notrunc status=none &&
      tar --format=gnu -cSf "$out/sparse-gnu.tar" holes &&
      for v in 0.0 0.1 1.0; do tar --format=pax --sparse-version=$v -cSf "$out/sparse-$v.tar" holes; done)
    (cd "$fx" && git init -q repo && cp src/short.txt repo/ && cd repo && git add short.txt &&
      git -c user.name=k -c user.email=k@example.invalid commit -qm seed && git archive -o "$out/git-archive.tar" HEAD)
    # Hostile headers: NULs inside pax, long-name and sparse names, a name hundreds of folders deep.
    for case in nul_pax_file nul_pax_directory nul_pax_symlink nul_hardlink_target nul_sparse_name nul_long_name; do
      python3 "$here/../hostile/make_hostile.py" "$case" "$out/hostile-$case.tar" victim/x
    done
    python3 -c "
import sys; sys.path.insert(0, '$here/../hostile'); import make_hostile as h
open('$out/hostile-deep.tar', 'wb').write(h.pax([(b'path', b'a/' * 300 + b'f')]) + h.entry(b'x', b'1') + h.end())"
    ;;
  cpio) cp "$fx"/*.cpio "$out/" ;;
  ar) cp "$fx"/*.a "$out/" ;;
  single_file) cp "$fx"/*.gz "$fx"/*.tgz "$fx"/*.bz2 "$fx"/*.Z "$out/" ;;
  rpm) cp "$fx/synthetic.rpm" "$fx/newc.cpio.gz" "$out/" ;;
  *) echo "make_fuzz_seeds.sh: unknown kind $kind" >&2; exit 2 ;;
esac
