#!/usr/bin/env bash
# Builds the archives that the reading interop tests (and the fuzzers' seed corpora) start from,
# every one made by a peer archiver at the time of the call:
#   make_fixtures.sh DIR
# DIR/src is the tree that was packed; every other file in DIR is an archive of (part of) it.
# KELPA_FIXTURE_NOISE sets the size of the one large file (70000 bytes: more than one copy buffer).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=$1
mkdir -p "$out"
out=$(cd "$out" && pwd)
src="$out/src"
rm -rf "$src"
mkdir -p "$src"
cd "$src"

# The tree: small and empty files, nested folders, 70000 bytes of noise, modes that extraction
# must honour (read-only) and must drop for an ordinary user (setuid), names past the 100 bytes
# of a tar header, links of both kinds.
printf 'hello\n' >short.txt
: >empty
mkdir -p dir/nested
head -c "${KELPA_FIXTURE_NOISE:-70000}" /dev/urandom >dir/nested/deep.bin
printf 'read only\n' >dir/ro.txt
printf '#!/bin/sh\necho hi\n' >dir/exec.sh
printf 'setuid bit\n' >dir/setuid
long_dir=directory_with_a_rather_long_name_to_pass_the_limit_of_one_hundred_bytes
long_file=and_a_file_name_that_is_long_as_well_so_the_whole_path_needs_a_gnu_long_name_record.txt
mkdir -p "$long_dir"
printf 'long name\n' >"$long_dir/$long_file"
ln -s short.txt link
ln short.txt hard
chmod 0444 dir/ro.txt
chmod 0755 dir/exec.sh
chmod 04755 dir/setuid
find . -exec touch -h -d @1600000000 {} +
touch -d @1500000000 dir/nested/deep.bin

short_names=(short.txt empty dir link hard)
all_names=("${short_names[@]}" "$long_dir")

# tar in every GNU format; ustar and v7 only with names that fit the name field (v7 has no room
# for longer ones; long ustar names, with their prefix, are read_formats_test.sh's).
tar --format=gnu -cf "$out/gnu.tar" "${all_names[@]}"
tar --format=oldgnu -cf "$out/oldgnu.tar" "${all_names[@]}"
tar --format=ustar -cf "$out/ustar.tar" "${short_names[@]}"
tar --format=v7 -cf "$out/v7.tar" "${short_names[@]}" 2>/dev/null
bsdtar --no-xattrs --no-acls --no-fflags -cf "$out/bsdtar.tar" "${short_names[@]}"
tar --format=gnu -czf "$out/gnu.tgz" "${all_names[@]}"
tar --format=gnu -cjf "$out/gnu.tar.bz2" "${all_names[@]}"
# compress refuses (status 2) when its output is no smaller, as with the noise here, unless forced.
tar --format=gnu -cf - "${all_names[@]}" | compress -f -c >"$out/gnu.tar.Z"

# cpio "new" ASCII and CRC, directories first as find lists them.
find "${all_names[@]}" | cpio --quiet -o -H newc >"$out/newc.cpio"
find "${all_names[@]}" | cpio --quiet -o -H crc >"$out/crc.cpio"
gzip -c "$out/newc.cpio" >"$out/newc.cpio.gz"

# ar: long member names (a "//" table) and a symbol table from real object files.
ar_dir="$out/ar_members"
rm -rf "$ar_dir"
mkdir -p "$ar_dir"
printf 'short member\n' >"$ar_dir/short.o"
printf 'odd\n' >"$ar_dir/a_member_with_a_long_name.txt"
printf 'even length\n' >"$ar_dir/another_member_with_a_long_name.dat"
printf 'int first(void) { return 1; }\n' >"$ar_dir/first.c"
printf 'int second_function_with_a_long_symbol(void) { return 2; }\n' >"$ar_dir/second_object_file.c"
(cd "$ar_dir" && cc -c first.c second_object_file.c)
touch -d @1600000000 "$ar_dir"/*
chmod 0640 "$ar_dir/short.o"
(cd "$ar_dir" && rm -f "$out/long.a" "$out/symbols.a" &&
  ar rcU "$out/long.a" short.o a_member_with_a_long_name.txt another_member_with_a_long_name.dat &&
  ar rcsU "$out/symbols.a" first.o second_object_file.o)

# Single compressed files: gzip with and without the name field, bzip2, compress.
gzip -c dir/nested/deep.bin >"$out/named.gz"
gzip -n -c short.txt >"$out/nameless.gz"
bzip2 -c dir/nested/deep.bin >"$out/deep.bin.bz2"
compress -f -c dir/nested/deep.bin >"$out/deep.bin.Z"

"$here/make_rpm.sh" "$out/newc.cpio.gz" "$out/synthetic.rpm"
