#!/usr/bin/env bash
# Seeds for tar_fuzzer (scripts/fuzz.sh tar): the reading interop fixtures, and small archives
# whose pax records carry sizes and times no octal field holds (8 GiB and more, before 1970 and
# far after, with fractions), as GNU tar and Python's tarfile write them.
set -euo pipefail
out=$1
"$(dirname "$0")/../tests/interop/read/make_fuzz_seeds.sh" tar "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kelpa-tar-seeds.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'old\n' >old && touch -d '1960-05-01 12:00:00.25 UTC' old
printf 'far\n' >far && touch -d '2300-01-01 00:00:00.5 UTC' far
truncate -s $((9 << 30)) huge && printf 'x' | dd of=huge bs=1 seek=$((8 << 30)) conv=notrunc status=none
tar --format=posix -cf "$out/pax-times.tar" old far
tar --format=posix --sparse -cf "$out/pax-size-sparse.tar" huge
python3 - "$out" <<'PY'
import io, sys, tarfile
out = sys.argv[1]
def write(name, entries):
    with tarfile.open(f"{out}/{name}", "w", format=tarfile.PAX_FORMAT) as t:
        for info, data in entries:
            t.addfile(info, io.BytesIO(data) if data is not None else None)
def info(name, length, **records):
    i = tarfile.TarInfo(name)
    i.size = length
    i.pax_headers = dict(records)
    return i
cases = {
    "claims-9GiB": (info("claims-9GiB", 3, size=str(9 << 30)), b"abc"),
    "smaller": (info("smaller", 3, size="1"), b"abc"),
    "negative-time": (info("negative-time", 1, mtime="-5.25", atime="-0.000000001"), b"n"),
    "far-time": (info("far-time", 1, mtime="1099511627776.999999999", ctime="8589934592"), b"f"),
    "long-fraction": (info("long-fraction", 1, mtime="1700000000.12345678901234567890"), b"l"),
    "ids": (info("ids", 1, uid="4294967295", gid="2097152", uname="u" * 40), b"i"),
}
for name, entry in cases.items():
    write(f"pax-record-{name}.tar", [entry, (info("after", 1), b"a")])
PY
