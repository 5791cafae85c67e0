#!/usr/bin/env bash
# kelpa reads what GNU cpio writes in the "new" ASCII (-H newc) and "new" CRC (-H crc) formats,
# plain, gzip-compressed, and as the payload of an RPM package built here: the list as cpio lists
# it (directories with a trailing "/"), and the files as cpio extracts them. The payload of a
# symbolic link is its target; hard-linked names share the data that comes with the last one.
. "$(dirname "${BASH_SOURCE[0]}")/read/common.sh"

cpio_manifest "$fixtures/newc.cpio" >"$work/manifest"
peer="$work/peer"
mkdir -p "$peer"
(cd "$peer" && cpio -idm --quiet <"$fixtures/newc.cpio")

for archive in newc.cpio crc.cpio newc.cpio.gz synthetic.rpm; do
  a="$fixtures/$archive"
  check_list "$a" "$work/manifest"
  extract "$a" "$work/kelpa-$archive"
  check_extraction "$work/kelpa-$archive" "$peer" "$work/manifest"
done
cmp -s <(cpio_manifest "$fixtures/crc.cpio") "$work/manifest" || fail "newc and crc archives differ in content"

# Names past 999 bytes (GNU cpio writes up to PATH_MAX) are read whole, and what follows them too.
deep="$work/deep"
mkdir -p "$deep"
name=$(printf 'component_of_fifty_characters_for_a_deep_path_%03d' 1)
path=$name
for i in $(seq 2 24); do path="$path/$(printf 'component_of_fifty_characters_for_a_deep_path_%03d' "$i")"; done
mkdir -p "$deep/$(dirname "$path")"
printf 'at the bottom\n' >"$deep/$path"
printf 'after\n' >"$deep/zz_after"
(cd "$deep" && printf '%s\nzz_after\n' "$path" | cpio --quiet -o -H newc >"$work/deep.cpio")
[ ${#path} -gt 1000 ] || fail "the deep path is only ${#path} bytes"
printf 'filename\tfilesize\n%s\t14\nzz_after\t6\n' "$path" >"$work/deep.want"
"$kelpa" l "$work/deep.cpio" >"$work/deep.got" || fail "kelpa l deep.cpio: status $?"
cmp -s "$work/deep.want" "$work/deep.got" || fail "list of a name of ${#path} bytes differs"
finish
