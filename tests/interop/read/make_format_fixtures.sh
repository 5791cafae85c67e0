#!/usr/bin/env bash
# Builds the archives of today's writers that the format interop test reads, each made by a peer
# at the time of the call:
#   make_format_fixtures.sh DIR
# DIR/src is the tree: names of 120 and 300 bytes with folders, non-ASCII names, a symbolic link
# to a file and one to a folder, a hard link, an empty folder, modes 0640 and 0755, one fixed
# mtime. DIR/short is the same tree without the 300-byte name (ustar holds at most 256). DIR/sparse
# holds a 12 MiB file with three small islands of data. Every other file in DIR is an archive.
set -euo pipefail
export LC_ALL=C.UTF-8
out=$1
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -rf "$out/src" "$out/short" "$out/sparse" "$out/repo"

make_tree() {
  local root=$1 with_300=$2
  mkdir -p "$root"
  cd "$root"
  # 120 bytes: a prefix and a name that a ustar header splits at a folder.
  local d120=folder_one_of_the_long_name/folder_two_of_the_long_name
  mkdir -p "$d120"
  printf 'one hundred twenty\n' >"$d120/file_with_a_name_long_enough_to_reach_120_bytes_in_all.txt"
  # The same last 100 bytes under a second folder: joined wrongly they would land on one path.
  mkdir -p other_folder_one_of_the_long_name/folder_two_of_the_long_name
  printf 'the other one\n' >"other_folder_one_of_the_long_name/folder_two_of_the_long_name/file_with_a_name_long_enough_to_reach_120_bytes_in_all.txt"
  if [ "$with_300" = yes ]; then
    local d300=a_first_folder_of_a_path_of_three_hundred_bytes_in_all/a_second_folder_of_that_path_with_more_words_in_it
    d300=$d300/a_third_folder_of_that_very_long_path_still_going_on_and_on
    mkdir -p "$d300"
    printf 'three hundred\n' >"$d300/and_the_file_name_at_the_end_of_it_that_brings_the_path_to_300.txt"
  fi
  mkdir -p "naïve_dir/ünter"
  printf 'café\n' >"naïve_dir/ünter/café_crème.txt"
  printf 'nihongo\n' >"naïve_dir/日本語.txt"
  mkdir -p plain/empty_folder plain/sub
  printf 'private\n' >plain/private.txt
  printf '#!/bin/sh\necho run\n' >plain/run.sh
  head -c 70000 /dev/urandom >plain/sub/noise.bin
  ln -s private.txt plain/link_to_file
  ln -s sub plain/link_to_folder
  ln plain/private.txt plain/hard_link
  chmod 0640 plain/private.txt
  chmod 0755 plain/run.sh
  find . -exec touch -h -d @1600000000 {} +
}

(make_tree "$out/src" yes)
(make_tree "$out/short" no)
mkdir -p "$out/sparse"
(cd "$out/sparse" && truncate -s 12M holes.bin &&
  printf 'start' | dd of=holes.bin conv=notrunc status=none &&
  printf 'middle' | dd of=holes.bin bs=1 seek=5000000 conv=notrunc status=none &&
  printf 'end' | dd of=holes.bin bs=1 seek=$((12 * 1024 * 1024 - 3)) conv=notrunc status=none &&
  touch -d @1600000000 holes.bin .)

bsd() { bsdtar --no-xattrs --no-acls --no-fflags "$@"; }
(cd "$out/src" && bsd -czf "$out/bsdtar-default.tgz" . && bsd --format=pax -cf "$out/bsdtar-pax.tar" . &&
  tar --format=pax -cf "$out/gnu-pax.tar" . && tar --format=gnu -cf "$out/gnu-gnu.tar" .)
(cd "$out/short" && bsd --format=ustar -cf "$out/bsdtar-ustar.tar" . && tar --format=ustar -cf "$out/gnu-ustar.tar" .)
(cd "$out/sparse" && tar --format=gnu -cSf "$out/sparse-gnu.tar" holes.bin &&
  for v in 0.0 0.1 1.0; do tar --format=pax --sparse-version=$v -cSf "$out/sparse-pax-$v.tar" holes.bin; done)

# git archive: a pax global header with the commit id, then the files of a commit.
(cd "$out/short" && git init -q "$out/repo" && cp -a . "$out/repo/" && cd "$out/repo" &&
  rm -rf .git/hooks && git add -A && GIT_COMMITTER_DATE=@1600000000 GIT_AUTHOR_DATE=@1600000000 \
  git -c user.name=k -c user.email=k@example.invalid commit -qm fixture &&
  git archive --format=tar -o "$out/git-archive.tar" HEAD)

# cpio newc: GNU cpio puts the data of a hard-linked file with its last name.
(cd "$out/src" && find . | cpio --quiet -o -H newc >"$out/cpio-newc.cpio")

# bzip2 streams back to back: one file, and a tar split across two streams.
(cd "$out/src" && cat plain/run.sh >"$out/run-twice" && cat plain/run.sh >>"$out/run-twice" &&
  { bzip2 -c plain/run.sh; bzip2 -c plain/run.sh; } >"$out/run-twice.bz2")
head -c 20480 "$out/gnu-gnu.tar" | bzip2 -c >"$out/split.tar.bz2"
tail -c +20481 "$out/gnu-gnu.tar" | bzip2 -c >>"$out/split.tar.bz2"

# BSD ar: names longer than 15 bytes, or holding blanks, are "#1/len" with the name before the
# data; odd name lengths shift the padding.
mkdir -p "$out/ar"
(cd "$out/ar" && printf 'odd name\n' >a_member_of_odd_name.txt && printf 'even\n' >even_member_name_x.o &&
  printf 'short\n' >short.o && touch -d @1600000000 ./* &&
  bsdtar --format=arbsd -cf "$out/bsd.a" a_member_of_odd_name.txt even_member_name_x.o short.o)
