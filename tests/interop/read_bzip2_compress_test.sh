#!/usr/bin/env bash
# kelpa reads bzip2 and compress (.Z): tar.bz2 and tar.Z as GNU tar makes them, and single .bz2
# and .Z files, which record no size (the list shows 4294967295) and no time (extraction sets the
# time of extraction), and are named after the file without its suffix.
. "$(dirname "${BASH_SOURCE[0]}")/read/common.sh"

for archive in gnu.tar.bz2 gnu.tar.Z; do check_tar "$fixtures/$archive" "$fixtures/gnu.tar"; done
for single in deep.bin.bz2 deep.bin.Z; do
  check_single "$fixtures/$single" deep.bin 4294967295 "$fixtures/src/dir/nested/deep.bin" now
done
finish
