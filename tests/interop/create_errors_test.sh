#!/usr/bin/env bash
# Every way the create command fails, through kelpa --buffer: the exact code and text of the
# diagnostic, and what is left on disk (an archive that GNU tar reads to its end blocks, or none).
source "$(dirname "$0")/create/lib.sh"

printf a > a
mkdir base

# expect_failure CODE MESSAGE WORD...: runs kelpa --buffer 4096 WORD... and checks its status
# (the code's low byte) and the first two lines of the report.
expect_failure() {
  local code=$1 message=$2
  shift 2
  local text status
  text=$("$kelpa" --buffer 4096 "$@")
  status=$?
  check_eq "status of kelpa $*" $((code & 0xFF)) "$status"
  check_eq "report of kelpa $*" \
    "$(printf 'KELPA Error(0x%x): %s\nTar((HWND)0,(LPCSTR)%s,,(DWORD)1000)' "$code" "$message" "$*")" \
    "$(head -n 2 <<<"$text")"
}

# archive_holds ARCHIVE NAMES: GNU tar lists exactly NAMES (one a line) without complaint.
archive_holds() {
  check_eq "$1 holds" "$2" "$(peer_lists tar "$1")"
  check_eq "$1 ends with two zero blocks" "$(head -c 1024 /dev/zero | od -An)" \
    "$( (case "$1" in *.tgz) gzip -dc "$1" ;; *) cat "$1" ;; esac) | tail -c 1024 | od -An)"
}

# The archive cannot be opened: nothing is written.
expect_failure 0x8018 "can't open archive file" cf nodir/x.tar a
[ -e nodir ] && fail "a folder was made for the archive"
expect_failure 0x8018 "can't open archive file" cfZ x.taz a
expect_failure 0x8018 "can't open archive file" cfGZ x.Z a

# A name without '*' that finds nothing; the entries of the arguments before it stay.
expect_failure 0x800d "can't find file [missing]" cf m1.tar a missing
archive_holds m1.tar a
expect_failure 0x800d "can't find file [base\\missing]" cfo m2.tar base missing
archive_holds m2.tar ""
expect_failure 0x800d "can't find file [a?.none]" cf m3.tar 'a?.none'
archive_holds m3.tar ""

# A pattern with '*' that finds nothing is no error, but an archive without entries is.
expect_failure 0x800d "There is no file to archive. " cf n1.tar '*.none'
cmp -s n1.tar <(head -c 1024 /dev/zero) || fail "n1.tar is not exactly 1024 zero bytes"
expect_failure 0x800d "There is no file to archive. " cfz n2.tgz '*.none' 'base/*'
gzip -t n2.tgz || fail "gzip -t n2.tgz"
cmp -s <(gzip -dc n2.tgz) <(head -c 1024 /dev/zero) || fail "n2.tgz does not hold 1024 zero bytes"

# The archive itself is never packed: named alone, nothing is left to pack.
expect_failure 0x800d "There is no file to archive. " cf self.tar base/../self.tar
archive_holds self.tar ""

# A file of 4 GiB or more does not fit the size field; it is refused before its header.
truncate -s 4G huge
expect_failure 0x801a "can't archive a file of 4 GiB or more[huge]" cf h.tar a huge
archive_holds h.tar a
rm -f huge

# A full disk: the data cannot be written whole, or (for a small archive that the stream holds
# until it ends) its last bytes cannot.
head -c 100000 /dev/urandom > big
expect_failure 0x8013 "can't write to arcfile" cf /dev/full big
expect_failure 0x8013 "can't write to arcfile" cf /dev/full a
expect_failure 0x8013 "can't write to arcfile" cfz /dev/full a

finish
