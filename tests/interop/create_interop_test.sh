#!/usr/bin/env bash
# What kelpa creates, GNU tar and bsdtar read: plain and gzip tar archives of a tree with empty
# and block-sized files, long names and nested folders list with the names kelpa stores and
# extract to identical contents and modes; gzip -t and bzip2 -t accept every compressed archive;
# a .gz or .bz2 of two files (G and z or B) is their concatenation.
source "$(dirname "$0")/create/lib.sh"

# ---- the tree ----------------------------------------------------------------------------------
mkdir -p tree/sub/deeper/deepest tree/emptydir
: > tree/empty
printf x > tree/one
head -c 512 /dev/urandom > tree/block
head -c 513 /dev/urandom > tree/block1
head -c 3000000 /dev/urandom > tree/random.bin
printf 'blank in the name\n' > "tree/with space.txt"
printf '#!/bin/sh\necho hi\n' > tree/exec.sh && chmod 755 tree/exec.sh
printf 'deep\n' > tree/sub/deeper/deepest/file

# Stored names of exactly 99, 100 and 150 bytes ("tree/" included), and one of over 512 bytes
# made of several folders.
name_of() { head -c "$1" /dev/zero | tr '\0' "$2"; }
printf a > "tree/$(name_of 94 a)"
printf b > "tree/$(name_of 95 b)"
printf c > "tree/$(name_of 145 c)"
long="tree/$(name_of 200 d)/$(name_of 200 e)"
mkdir -p "$long"
printf deep > "$long/$(name_of 150 f)"

# The names kelpa stores for the argument "tree": folders end with "/".
expected_names() {
  find "$1" -mindepth 0 | while IFS= read -r p; do
    if [ -d "$p" ]; then printf '%s/\n' "$p"; else printf '%s\n' "$p"; fi
  done | LC_ALL=C sort
}

# Every folder comes before its contents, and its contents follow it without a gap.
check_pre_order() {
  local what=$1
  awk -v what="$what" '
    { name[NR] = $0 }
    END {
      for (i = 1; i <= NR; i++) {
        if (substr(name[i], length(name[i])) != "/") continue
        d = name[i]; n = 0
        for (j = 1; j <= NR; j++) if (j != i && index(name[j], d) == 1) { n++; if (j < i) bad = bad " " name[j] " before " d }
        for (j = i + 1; j <= i + n; j++) if (index(name[j], d) != 1) bad = bad " gap in " d
      }
      if (bad != "") { print what ":" bad > "/dev/stderr"; exit 1 }
    }'
}

for kind in tar tgz; do
  letters=cf archive=tree.tar
  [ "$kind" = tgz ] && letters=cfz archive=tree.tgz
  "$kelpa" "$letters" "$archive" tree || fail "kelpa $letters $archive tree: status $?"
  [ "$kind" = tgz ] && { gzip -t "$archive" || fail "gzip -t $archive"; }

  for peer in tar bsdtar; do
    listed=$(peer_lists "$peer" "$archive")
    check_eq "$peer lists the stored names of $archive" "$(expected_names tree)" "$(LC_ALL=C sort <<<"$listed")"
    check_pre_order "$peer order of $archive" <<<"$listed" || fail "$peer: $archive is not in pre-order"

    out="x_${peer}_$kind"
    mkdir "$out"
    "$peer" -xf "$archive" -C "$out" || fail "$peer cannot extract $archive"
    diff -r tree "$out/tree" >/dev/null || fail "$peer: extracted $archive differs from the tree"
    check_eq "$peer keeps the mode of exec.sh" 755 "$(stat -c %a "$out/tree/exec.sh")"
    check_eq "$peer keeps the time of random.bin" "$(stat -c %Y tree/random.bin)" "$(stat -c %Y "$out/tree/random.bin")"
  done
done

# The gzip archive's content is the plain archive, byte for byte.
cmp -s tree.tar <(gzip -dc tree.tgz) || fail "tree.tgz does not hold tree.tar"
check_eq "the plain archive ends with two zero blocks" "$(head -c 1024 /dev/zero | od -An)" "$(tail -c 1024 tree.tar | od -An)"

# ---- stored names: the same file twice, a base directory, use-directory off, a wildcard ------
"$kelpa" cf twice.tar tree/one tree/one || fail "kelpa twice"
check_eq "the same file named twice is stored twice" $'tree/one\ntree/one' "$(peer_lists tar twice.tar)"
mkdir x_twice && tar -xf twice.tar -C x_twice && cmp -s tree/one x_twice/tree/one || fail "twice.tar extracts"

"$kelpa" cfo based.tar tree sub || fail "kelpa with a base directory"
check_eq "a base directory is not stored" "$(cd tree && expected_names sub)" "$(peer_lists bsdtar based.tar | LC_ALL=C sort)"

"$kelpa" cf flat.tar --use-directory=0 tree/sub || fail "kelpa --use-directory=0"
check_eq "use-directory off keeps the last component" $'deeper/\ndeepest/\nfile\nsub/' "$(peer_lists tar flat.tar | LC_ALL=C sort)"

"$kelpa" cf star.tar 'tree/*.bin' 'tree/bl*' || fail "kelpa with wildcards"
check_eq "wildcards select in the last component" $'tree/block\ntree/block1\ntree/random.bin' "$(peer_lists tar star.tar | LC_ALL=C sort)"

# ---- gzip without tar, and the level digit -----------------------------------------------------
"$kelpa" cfGz cat.gz tree/random.bin tree/emptydir tree/one || fail "kelpa cfGz"
gzip -t cat.gz || fail "gzip -t cat.gz"
cmp -s <(cat tree/random.bin tree/one) <(gzip -dc cat.gz) || fail "cat.gz is not the concatenation of the files"

"$kelpa" cfz9 best.tgz tree/random.bin || fail "kelpa cfz9"
gzip -t best.tgz || fail "gzip -t best.tgz"
# The gzip header's extra-flags byte is 2 for the best compression (level 9).
check_eq "the level digit reaches the gzip stream" " 02" "$(od -An -tx1 -j8 -N1 best.tgz)"
check_eq "level 9 archive lists" "tree/random.bin" "$(peer_lists bsdtar best.tgz)"

# ---- bzip2, with tar and without, and its block-size digit -------------------------------------
"$kelpa" cfB tree.tbz tree || fail "kelpa cfB"
bzip2 -t tree.tbz || fail "bzip2 -t tree.tbz"
cmp -s tree.tar <(bzip2 -dc tree.tbz) || fail "tree.tbz does not hold tree.tar"
check_eq "GNU tar lists tree.tbz" "$(expected_names tree)" "$(peer_lists tar tree.tbz | LC_ALL=C sort)"
"$kelpa" cfGB1 cat.bz2 tree/random.bin tree/one || fail "kelpa cfGB1"
bzip2 -t cat.bz2 || fail "bzip2 -t cat.bz2"
cmp -s <(cat tree/random.bin tree/one) <(bzip2 -dc cat.bz2) || fail "cat.bz2 is not the concatenation of the files"
check_eq "the digit after B is the bzip2 block size" "BZh1" "$(head -c 4 cat.bz2)"

finish
