#!/usr/bin/env bash
# kelpa reads a single gzip file as an archive of one entry: named as the gzip header records it,
# or after the file without ".gz"; its size from the gzip trailer; its time from the header, or
# the time of extraction when none is recorded. With the header-CRC flag set nothing of the header
# is read: the size shows as 4294967295 and the name comes from the file name.
. "$(dirname "${BASH_SOURCE[0]}")/read/common.sh"
src="$fixtures/src"

# named.gz holds the name deep.bin and the source's time; nameless.gz (gzip -n) neither.
check_single "$fixtures/named.gz" deep.bin 70000 "$src/dir/nested/deep.bin" 1500000000
check_single "$fixtures/nameless.gz" nameless 6 "$src/short.txt" now

# The header-CRC flag (0x02): the header is the gzip library's to check, and nothing of it is
# taken. The CRC is the low 16 bits of the CRC-32 of the header bytes before it.
crc_gz="$work/HeaderCrc.GZ"
{
  head -c 3 "$fixtures/named.gz"
  printf '\x0a'    # name and header CRC
  tail -c +5 "$fixtures/named.gz" | head -c 6
} >"$work/head"
tail -c +11 "$fixtures/named.gz" | head -c 9 >>"$work/head"   # the name "deep.bin" and its NUL
crc=$(gzip -c <"$work/head" | tail -c 8 | head -c 2 | od -An -tx1 | tr -d ' \n')
{ cat "$work/head"; printf "\\x${crc:0:2}\\x${crc:2:2}"; tail -c +20 "$fixtures/named.gz"; } >"$crc_gz"
gzip -t "$crc_gz" 2>/dev/null || fail "the header-CRC fixture is not valid gzip"
check_single "$crc_gz" HeaderCrc 4294967295 "$src/dir/nested/deep.bin" now

# Several members: the trailer records only the last one's size (6), the data is all of them.
cat "$fixtures/named.gz" "$fixtures/nameless.gz" >"$work/two.gz"
cat "$src/dir/nested/deep.bin" "$src/short.txt" >"$work/two.data"
check_single "$work/two.gz" deep.bin 6 "$work/two.data" 1500000000
finish
