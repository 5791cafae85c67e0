#!/usr/bin/env bash
# kelpa reads what binutils ar writes: members with long names (the "//" table, GNU's names ended
# by "/" and a newline) and a library with a symbol table from real object files. The symbol
# table, which ar itself does not list, is an entry named root0; the long-name table is none.
. "$(dirname "${BASH_SOURCE[0]}")/read/common.sh"

for archive in long.a symbols.a; do
  a="$fixtures/$archive"
  ar_manifest "$a" >"$work/manifest"
  if [ "$archive" = symbols.a ]; then
    # The first member is the symbol table "/": its size is in its header (offset 48 of the
    # member, after the 8-byte signature), its mode field is blank.
    size=$(dd if="$a" bs=1 skip=56 count=10 2>/dev/null | tr -d ' ')
    { echo "- ---------- $size root0"; cat "$work/manifest"; } >"$work/manifest.full"
    mv "$work/manifest.full" "$work/manifest"
  fi
  check_list "$a" "$work/manifest"
  peer="$work/peer-$archive"
  mkdir -p "$peer"
  (cd "$peer" && ar xo "$a")
  extract "$a" "$work/kelpa-$archive"
  check_extraction "$work/kelpa-$archive" "$peer" "$work/manifest"
done

# The symbol table's data is the bytes of the first member, as they stand in the archive.
size=$(dd if="$fixtures/symbols.a" bs=1 skip=56 count=10 2>/dev/null | tr -d ' ')
cmp -s <(tail -c +69 "$fixtures/symbols.a" | head -c "$size") "$work/kelpa-symbols.a/root0" ||
  fail "root0 is not the symbol table"
grep -q second_function_with_a_long_symbol "$work/kelpa-symbols.a/root0" || fail "root0 lacks the symbol"
finish
