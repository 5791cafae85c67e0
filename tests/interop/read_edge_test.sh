#!/usr/bin/env bash
# The reading commands through the kelpa tool on archives the peers made: damaged archives with
# their exact codes and texts, unsafe names, patterns and base directories, --use-directory=0,
# printing.
. "$(dirname "${BASH_SOURCE[0]}")/read/common.sh"
src="$fixtures/src"

# expect_error STATUS TEXT COMMAND ARCHIVE: the first line of the engine's report (through
# --buffer, after what the command wrote) and the exit status; the streaming run's one line on
# standard error names the archive and the code.
expect_error() {
  local status=$1 text=$2 rc code message
  shift 2
  message=${text#*): }
  "$kelpa" "$@" >"$work/out" 2>"$work/err"
  rc=$?
  [ "$rc" -eq "$status" ] || fail "kelpa $*: status $rc, wanted $status"
  code=${text#KELPA Error(}
  code=${code%%)*}
  [ "$(wc -l <"$work/err")" -eq 1 ] && grep -qF "kelpa: ${message%.}" "$work/err" &&
    grep -qF ": $2" "$work/err" && grep -qF "($code)" "$work/err" ||
    fail "kelpa $*: [$(cat "$work/err")], wanted one line with ${message%.}, $2 and $code"
  "$kelpa" --buffer 1000000 "$@" >"$work/buffered"
  grep -qxF "$text" "$work/buffered" || fail "kelpa --buffer $*: no line [$text]"
}

# ---- damaged archives ---------------------------------------------------------------------------
gnu="$fixtures/gnu.tar"
# short.txt: header and one data block; the second header starts at 1024.
head -c 1300 "$gnu" >"$work/cut.tar"
expect_error 23 "KELPA Error(0x8017): can't read tar header" l "$work/cut.tar"
[ "$(cat "$work/out")" = "$(printf 'filename\tfilesize\nshort.txt\t6')" ] || fail "cut.tar: the entries before the cut are not listed"

cp "$gnu" "$work/badsum.tar"
printf 'X' | dd of="$work/badsum.tar" bs=1 seek=1024 conv=notrunc 2>/dev/null
expect_error 22 "KELPA Error(0x8016): tar header checksum error." l "$work/badsum.tar"
mkdir -p "$work/badsum" && (cd "$work/badsum" && "$kelpa" x "$work/badsum.tar" 2>/dev/null)
cmp -s "$src/short.txt" "$work/badsum/short.txt" || fail "badsum.tar: the entry before the damage is not extracted"

# The long-name record of the long file: its header, one block of name, then the entry's header.
record=$(grep -abo '././@LongLink' "$gnu" | tail -n 1 | cut -d: -f1)
head -c $((record + 1024)) "$gnu" >"$work/longlink-end.tar"
"$kelpa" l "$work/longlink-end.tar" >"$work/out" 2>"$work/err" || fail "a long-name record with nothing after it: status $?"
grep -q 'and_a_file_name' "$work/out" && fail "a long-name record with nothing after it was listed"
head -c $((record + 1024 + 100)) "$gnu" >"$work/longlink-cut.tar"
expect_error 23 "KELPA Error(0x8017): can't read tar header(LongLink)" l "$work/longlink-cut.tar"
head -c $((record + 600)) "$gnu" >"$work/longlink-name-cut.tar"
expect_error 23 "KELPA Error(0x8017): can't get filename(LongLink)" l "$work/longlink-name-cut.tar"
cp "$gnu" "$work/longlink-sum.tar"
printf 'X' | dd of="$work/longlink-sum.tar" bs=1 seek=$((record + 1024)) conv=notrunc 2>/dev/null
expect_error 22 "KELPA Error(0x8016): tar header checksum error.(LongLink)" l "$work/longlink-sum.tar"

# A cpio member in the old ASCII format (070707) after a valid one; an old-format archive alone
# is not recognised.
(cd "$src" && echo empty | cpio --quiet -o -H newc | head -c 116 >"$work/mixed.cpio")  # one entry, no trailer
(cd "$src" && echo empty | cpio --quiet -o -H odc >>"$work/mixed.cpio")
expect_error 22 "KELPA Error(0x8016): tar header checksum error." l "$work/mixed.cpio"
(cd "$src" && echo empty | cpio --quiet -o -H odc >"$work/odc.cpio")
expect_error 24 "KELPA Error(0x8018): can't open archive file" l "$work/odc.cpio"

# An ar member whose header ends in something else than 60 0A (the second member's terminator).
cp "$fixtures/long.a" "$work/badterm.a"
second=$(grep -abo 'short.o/' "$work/badterm.a" | head -n 1 | cut -d: -f1)
printf 'X' | dd of="$work/badterm.a" bs=1 seek=$((second + 58)) conv=notrunc 2>/dev/null
expect_error 22 "KELPA Error(0x8016): tar header checksum error." l "$work/badterm.a"

# An empty tar is no archive; gzip-compressed, it is a single gzip file.
tar -cf "$work/empty.tar" --files-from /dev/null
expect_error 24 "KELPA Error(0x8018): can't open archive file" l "$work/empty.tar"
expect_error 24 "KELPA Error(0x8018): can't open archive file" x "$work/empty.tar"
gzip -c "$work/empty.tar" >"$work/empty.tar.gz"
"$kelpa" l "$work/empty.tar.gz" >"$work/out" || fail "empty.tar.gz: status $?"
[ "$(cat "$work/out")" = "$(printf 'filename\tfilesize\nempty.tar\t10240')" ] || fail "empty.tar.gz: $(cat "$work/out")"
expect_error 24 "KELPA Error(0x8018): can't open archive file" l "$work/missing.tar"
expect_error 24 "KELPA Error(0x8018): can't open archive file" l "$src/short.txt"

# ---- damaged data and failed writes -------------------------------------------------------------
# Data that breaks off or fails its check ends the command with 0x801A naming the entry (a .gz
# by the name stored in it), after the walk: what came before stays extracted. The data is large enough that the damage lies
# beyond the first read, which decides whether the archive opens at all.
mkdir -p "$work/dmg/src" && cd "$work/dmg"
head -c 100000 /dev/urandom | base64 >src/first.txt
head -c 3000000 /dev/urandom >src/big.bin
(cd src && tar -cf ../two.tar first.txt big.bin)
head -c 1000000 two.tar >cut.tar
gzip -c src/big.bin >big.bin.gz
cp big.bin.gz badcrc.bin.gz
# The first byte of the CRC, inverted (a fixed value may be the right one).
crc_at=$(($(stat -c %s big.bin.gz) - 8))
crc_byte=$(od -An -tu1 -j "$crc_at" -N1 big.bin.gz | tr -d ' ')
printf "\\$(printf '%03o' $((255 - crc_byte)))" | dd of=badcrc.bin.gz bs=1 seek="$crc_at" conv=notrunc 2>/dev/null
head -c 1000000 big.bin.gz >cut.bin.gz
bzip2 -c src/big.bin >big.bin.bz2
head -c 1000000 big.bin.bz2 >cut.bin.bz2
# A run of all-ones codes early in a .Z names table entries that do not exist yet.
compress -c src/big.bin >big.bin.Z
cp big.bin.Z bad.bin.Z
head -c 50 /dev/zero | tr '\0' '\377' | dd of=bad.bin.Z bs=1 seek=100 conv=notrunc 2>/dev/null
while read -r command archive entry; do
  rm -rf out && mkdir out
  (cd out && "$kelpa" "$command" "../$archive" >/dev/null 2>../err)
  rc=$?
  [ "$rc" -eq 26 ] || fail "kelpa $command $archive: status $rc, wanted 26"
  want="kelpa: archive data damaged or cut short[$entry] (0x801a)"
  [ "$(head -n 1 err)" = "$want" ] || fail "kelpa $command $archive: [$(head -n 1 err)], wanted [$want]"
done <<'CASES'
x cut.tar big.bin
p cut.tar big.bin
x badcrc.bin.gz big.bin
p badcrc.bin.gz big.bin
x cut.bin.gz big.bin
x cut.bin.bz2 cut.bin
x bad.bin.Z bad.bin
CASES
rm -rf out && mkdir out && (cd out && "$kelpa" x ../cut.tar 2>/dev/null)
cmp -s src/first.txt out/first.txt || fail "cut.tar: the entry before the damage is not extracted whole"
# A file that takes fewer bytes than it is given (here past the file size limit, as on a full
# disk) is reported, after the walk; the smaller entry after it is still written.
(cd src && tar -cf ../big-first.tar big.bin first.txt)
rm -rf out && mkdir out
(cd out && trap '' XFSZ && ulimit -f 1000 && "$kelpa" x ../big-first.tar >/dev/null 2>../err)
rc=$?
[ "$rc" -eq 19 ] || fail "a file past the size limit: status $rc, wanted 19"
[ "$(head -n 1 err)" = "kelpa: can't write file[big.bin] (0x8013)" ] || fail "a file past the size limit: [$(head -n 1 err)]"
cmp -s src/first.txt out/first.txt || fail "a file past the size limit: the entry after the failed one is not extracted"
for good in big.bin.gz big.bin.bz2 big.bin.Z; do
  rm -rf out && mkdir out
  (cd out && "$kelpa" x "../$good") || fail "kelpa x $good: status $?"
  cmp -s src/big.bin out/big.bin || fail "kelpa x $good: the content differs"
done
cd "$work"

# ---- names that would leave the base directory --------------------------------------------------
mkdir -p "$work/abs/inner" "$work/abs/out"
printf 'rooted\n' >"$work/abs/inner/x"
printf 'up\n' >"$work/abs/up"
printf 'fine\n' >"$work/abs/inner/fine"
(cd "$work/abs/inner" && tar -cPf "$work/unsafe.tar" "$work/abs/inner/x" ../up fine)
# The refused name is passed over, the walk goes on, and the command fails after it naming it.
(cd "$work/abs/out" && "$kelpa" x "$work/unsafe.tar" 2>"$work/err")
rc=$?
[ "$rc" -eq 34 ] || fail "unsafe.tar: status $rc, wanted 34"
grep -qF "refused an unsafe name[../up]" "$work/err" && grep -qF "(0x8022)" "$work/err" ||
  fail "unsafe.tar: the refusal is not reported: $(cat "$work/err")"
cmp -s "$work/abs/inner/x" "$work/abs/out/${work#/}/abs/inner/x" || fail "an absolute name is not written under the base"
[ -f "$work/abs/out/fine" ] || fail "the entry after ../up was not extracted"
[ "$(cat "$work/abs/up")" = up ] || fail "../up was overwritten"
[ -z "$(find "$work/abs/out" -name up)" ] || fail "../up was written"

# ---- patterns, base directories, --use-directory=0, print ---------------------------------------
mkdir -p "$work/pat" && cd "$work/pat"
"$kelpa" x "$gnu" 'first\' 'dir/*' 'second\' '*' || fail "two patterns: status $?"
[ -f first/dir/nested/deep.bin ] && [ -f first/dir/ro.txt ] && [ ! -e second/dir/ro.txt ] ||
  fail "the first matching pattern does not decide"
[ -f second/short.txt ] && [ ! -e first/short.txt ] || fail "the second pattern does not take the rest"
cd "$work"

mkdir -p "$work/flat" && (cd "$work/flat" && "$kelpa" x --use-directory=0 "$gnu" 'dir/*') || fail "flat: status $?"
[ "$(cd "$work/flat" && ls | sort | tr '\n' ' ')" = "deep.bin exec.sh ro.txt setuid " ] || fail "flat: $(ls "$work/flat")"

mkdir -p "$work/print" && cd "$work/print"
"$kelpa" p "$gnu" 'dir/*' >"$work/printed" || fail "print: status $?"
cmp -s "$work/printed" <(tar -tf "$gnu" | grep '^dir/.*[^/]$' | (cd "$src" && xargs cat)) ||
  fail "print does not write the entries back to back"
[ -z "$(ls -A "$work/print")" ] || fail "print created $(ls -A "$work/print")"
cd "$work"
finish
