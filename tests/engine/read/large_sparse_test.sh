#!/usr/bin/env bash
# A file of 5 GiB, mostly holes, archived by GNU tar (pax and gnu formats, --sparse): kelpa lists
# its real size and extracts it with its bytes where they belong and its holes left as holes.
# The archive itself is small, so this takes seconds. Argument: the kelpa tool.
set -uo pipefail
kelpa=("$@")
work=$(mktemp -d "${TMPDIR:-/tmp}/kelpa-large.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

size=$((5 << 30))
mkdir src
truncate -s "$size" src/holes.bin
printf 'head' | dd of=src/holes.bin conv=notrunc status=none
printf 'tail' | dd of=src/holes.bin bs=1 seek=$((size - 4)) conv=notrunc status=none
printf 'mid' | dd of=src/holes.bin bs=1 seek=$((size / 2 + 12345)) conv=notrunc status=none

for format in posix gnu; do
  tar --format=$format --sparse -cf "$format.tar" -C src holes.bin || { fail "$format: tar failed"; continue; }
  listed=$("${kelpa[@]}" tf "$format.tar" | tail -n +2)
  [ "$listed" = "$(printf 'holes.bin\t%s' "$size")" ] || fail "$format: listed as '$listed'"
  "${kelpa[@]}" xf "$format.tar" -o "out-$format/" || { fail "$format: extract failed"; continue; }
  out="out-$format/holes.bin"
  [ "$(stat -c %s "$out")" = "$size" ] || fail "$format: extracted $(stat -c %s "$out") bytes"
  [ "$(head -c 4 "$out")" = head ] || fail "$format: the first bytes differ"
  [ "$(tail -c 4 "$out")" = tail ] || fail "$format: the last bytes differ"
  [ "$(dd if="$out" bs=1 skip=$((size / 2 + 12345)) count=3 status=none)" = mid ] || fail "$format: the middle differs"
  blocks=$(stat -c %b "$out")
  [ "$blocks" -lt 1000 ] || fail "$format: the holes were written ($blocks blocks)"
  rm -rf "out-$format"
done

[ "$failures" -eq 0 ] && echo "all passed" && exit 0
echo "$failures failure(s)" >&2
exit 1
