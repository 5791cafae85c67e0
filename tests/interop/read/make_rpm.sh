#!/usr/bin/env bash
# A synthetic RPM package around a gzip-compressed payload:
#   make_rpm.sh PAYLOAD.gz OUT.rpm
# The 96-byte lead (signature type 5), a signature header structure padded to a multiple of 8,
# the main header structure, then the payload. The index entries are not meant to be read; only
# the sizes that lead to the payload matter.
set -euo pipefail
payload=$1
rpm=$2

be32() { printf "\\x$(printf %02x $(($1 >> 24 & 255)))\\x$(printf %02x $(($1 >> 16 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))\\x$(printf %02x $(($1 & 255)))"; }
zeros() { head -c "$1" /dev/zero; }
header_structure() {  # entries store_size
  printf '\x8e\xad\xe8\x01'
  zeros 4
  be32 "$1"
  be32 "$2"
  for ((i = 0; i < $1; i++)); do be32 $((1000 + i)); be32 4; be32 $((4 * i)); be32 1; done
  head -c "$2" /dev/urandom
}

{
  printf '\xed\xab\xee\xdb\x03\x00\x00\x00\x00\x01'
  printf 'kelpa-synthetic-1.0-1' | head -c 66
  zeros $((66 - 21))
  printf '\x00\x01\x00\x05'
  zeros 16
  header_structure 1 4     # 96 + 36 = 132: four bytes of padding to 136
  zeros 4
  header_structure 2 10
  cat "$payload"
} >"$rpm"
