#!/usr/bin/env bash
# kelpa reads a single gzip file as an archive of one entry: named as the gzip header records it,
# or after the file without ".gz"; its size from the gzip trailer; its time from the header, or
# the time of extraction when none is recorded. With the header-CRC flag set nothing of the header
# is read: the size shows as 4294967295 and the name comes from the file name.
. "$(dirname "${BASH_SOURCE[0]}")/read/common.sh"
src="$fixtures/src"

# named.gz holds the name deep.bin and the source's time.
printf 'filename\tfilesize\ndeep.bin\t70000\n' >"$work/want"
"$kelpa" l "$fixtures/named.gz" >"$work/got" || fail "kelpa l named.gz: status $?"
cmp -s "$work/want" "$work/got" || fail "list of named.gz: $(cat "$work/got")"
extract "$fixtures/named.gz" "$work/named"
cmp -s "$src/dir/nested/deep.bin" "$work/named/deep.bin" || fail "named.gz: content"
[ "$(stat -c %Y "$work/named/deep.bin")" = 1500000000 ] || fail "named.gz: time $(stat -c %Y "$work/named/deep.bin")"
[ "$(stat -c %a "$work/named/deep.bin")" = 666 ] || fail "named.gz: mode $(stat -c %a "$work/named/deep.bin")"

# nameless.gz (gzip -n): no name and no time recorded.
printf 'filename\tfilesize\nnameless\t6\n' >"$work/want"
"$kelpa" l "$fixtures/nameless.gz" >"$work/got" || fail "kelpa l nameless.gz: status $?"
cmp -s "$work/want" "$work/got" || fail "list of nameless.gz: $(cat "$work/got")"
before=$(date +%s)
extract "$fixtures/nameless.gz" "$work/nameless"
cmp -s "$src/short.txt" "$work/nameless/nameless" || fail "nameless.gz: content"
t=$(stat -c %Y "$work/nameless/nameless")
[ "$t" -ge "$before" ] && [ "$t" -le "$(date +%s)" ] || fail "nameless.gz: time $t is not the time of extraction"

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
printf 'filename\tfilesize\nHeaderCrc\t4294967295\n' >"$work/want"
"$kelpa" l "$crc_gz" >"$work/got" || fail "kelpa l header-CRC gzip: status $?"
cmp -s "$work/want" "$work/got" || fail "list of the header-CRC gzip: $(cat "$work/got")"
extract "$crc_gz" "$work/crc"
cmp -s "$src/dir/nested/deep.bin" "$work/crc/HeaderCrc" || fail "header-CRC gzip: content"

# Several members: the trailer records only the last one's size, the data is all of them.
cat "$fixtures/named.gz" "$fixtures/nameless.gz" >"$work/two.gz"
extract "$work/two.gz" "$work/two"
cmp -s <(cat "$src/dir/nested/deep.bin" "$src/short.txt") "$work/two/deep.bin" || fail "two members: content"
finish
