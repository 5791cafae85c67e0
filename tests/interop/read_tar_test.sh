#!/usr/bin/env bash
# kelpa reads what GNU tar (gnu, oldgnu, ustar, v7 formats) and bsdtar write, plain and gzip:
# the list byte for byte as the peer lists it, and the extracted files as the peer extracts them.
# (read_formats_test.sh takes today's formats, pax and sparse files, long ustar names, further.)
. "$(dirname "${BASH_SOURCE[0]}")/read/common.sh"

for archive in gnu.tar oldgnu.tar ustar.tar v7.tar bsdtar.tar gnu.tgz; do check_tar "$fixtures/$archive"; done

# The GNU long name is read whole, and the setuid bit is applied only by the superuser, who
# gives the file its owner.
long=$(find "$work/kelpa-gnu.tar" -name 'and_a_file_name*')
[ "$(basename "$long")" = "and_a_file_name_that_is_long_as_well_so_the_whole_path_needs_a_gnu_long_name_record.txt" ] ||
  fail "long name read as [$long]"
want=755
[ "$(id -u)" -eq 0 ] && want=4755
[ "$(stat -c %a "$work/kelpa-gnu.tar/dir/setuid")" = $want ] || fail "setuid: $(stat -c %a "$work/kelpa-gnu.tar/dir/setuid"), wanted $want"
[ "$(stat -c %a "$work/kelpa-gnu.tar/dir/ro.txt")" = 444 ] || fail "read-only mode not applied"
finish
