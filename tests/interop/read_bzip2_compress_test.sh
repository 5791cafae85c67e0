#!/usr/bin/env bash
# kelpa reads bzip2 and compress (.Z): tar.bz2 and tar.Z as GNU tar makes them, and single .bz2
# and .Z files, which record no size (the list shows 4294967295) and no time (extraction sets the
# time of extraction), and are named after the file without its suffix.
. "$(dirname "${BASH_SOURCE[0]}")/read/common.sh"
src="$fixtures/src"

for archive in gnu.tar.bz2 gnu.tar.Z; do
  a="$fixtures/$archive"
  tar_manifest "$fixtures/gnu.tar" >"$work/manifest"
  check_list "$a" "$work/manifest"
  peer="$work/peer-$archive"
  mkdir -p "$peer"
  tar -xf "$fixtures/gnu.tar" -C "$peer"
  extract "$a" "$work/kelpa-$archive"
  check_extraction "$work/kelpa-$archive" "$peer" "$work/manifest"
done

for single in deep.bin.bz2 deep.bin.Z; do
  printf 'filename\tfilesize\ndeep.bin\t4294967295\n' >"$work/want"
  "$kelpa" l "$fixtures/$single" >"$work/got" || fail "kelpa l $single: status $?"
  cmp -s "$work/want" "$work/got" || fail "list of $single: $(cat "$work/got")"
  before=$(date +%s)
  extract "$fixtures/$single" "$work/$single"
  cmp -s "$src/dir/nested/deep.bin" "$work/$single/deep.bin" || fail "$single: content"
  t=$(stat -c %Y "$work/$single/deep.bin")
  [ "$t" -ge "$before" ] || fail "$single: time $t is not the time of extraction"
done
finish
