#!/usr/bin/env bash
# kelpa extracts what today's writers make as GNU tar extracts it: bsdtar (its default pax, pax,
# ustar), GNU tar (pax, ustar, gnu, sparse files in the gnu form and the pax forms 0.0, 0.1, 1.0),
# git archive, GNU cpio newc with hard links (compared with bsdtar's extraction), bzip2 streams
# back to back, BSD ar (compared with ar's own extraction). The trees are compared whole: paths,
# kinds, bytes, link targets, hard-link counts, modes and times. The list shows the real names and
# sizes as GNU tar lists them. A few damaged archives end with the damaged-header code.
. "$(dirname "${BASH_SOURCE[0]}")/read/common.sh"
export LC_ALL=C.UTF-8
# Modes as stored, on both sides (GNU tar as root keeps them anyway).
umask 0

fx="$work/formats"
"$here/make_format_fixtures.sh" "$fx" >/dev/null || { echo "making the format fixtures failed" >&2; exit 1; }

# One line per path below DIR: kind, path, then for files mode, size, mtime, link count and
# content; for folders mode and mtime; for symbolic links the target and mtime.
tree_manifest() {
  (cd "$1" && find . -mindepth 1 \( -type f -printf 'f %p %m %s %T@ %n ' -exec sh -c 'sha1sum <"$1" | cut -c1-40' sh {} \; \) \
    -o \( -type d -printf 'd %p %m %T@\n' \) -o \( -type l -printf 'l %p -> %l %T@\n' \) -o -printf '? %p %y\n' |
    LC_ALL=C sort)
}

# compare_trees LABEL KELPA_DIR PEER_DIR
compare_trees() {
  tree_manifest "$2" >"$work/tree.kelpa"
  tree_manifest "$3" >"$work/tree.peer"
  [ -s "$work/tree.peer" ] || fail "$1: the peer extracted nothing"
  cmp -s "$work/tree.peer" "$work/tree.kelpa" || { fail "$1: kelpa's tree differs from the peer's:"; diff "$work/tree.peer" "$work/tree.kelpa" >&2; }
}

kelpa_x() {
  rm -rf "$2"
  mkdir -p "$2"
  (cd "$2" && "$kelpa" x "$1") >"$work/x.out" 2>&1 || fail "kelpa x $(basename "$1"): status $? $(head -n1 "$work/x.out")"
}

# The list as GNU tar shows names and sizes (a hard link and a symbolic link have size 0).
gnu_listing() {
  printf 'filename\tfilesize\n'
  tar --quoting-style=literal -tvf "$1" | awk '{ printf "%s\t%s\n", $6, $3 }'
}

check_tar_archive() {
  local archive=$1 label
  label=$(basename "$archive")
  mkdir -p "$work/peer-$label"
  # Folder times after the whole walk, whatever order the folders come in (bsdtar writes them
  # breadth first, and GNU tar would otherwise set a folder's time before its last entry).
  tar --delay-directory-restore -xf "$archive" -C "$work/peer-$label"
  kelpa_x "$archive" "$work/kelpa-$label"
  compare_trees "$label" "$work/kelpa-$label" "$work/peer-$label"
  gnu_listing "$archive" >"$work/list.want"
  "$kelpa" l "$archive" >"$work/list.got" 2>&1 || fail "kelpa l $label: status $?"
  cmp -s "$work/list.want" "$work/list.got" || { fail "kelpa l $label differs:"; diff "$work/list.want" "$work/list.got" >&2; }
}

for a in bsdtar-default.tgz bsdtar-pax.tar bsdtar-ustar.tar gnu-pax.tar gnu-ustar.tar gnu-gnu.tar git-archive.tar \
  sparse-gnu.tar sparse-pax-0.0.tar sparse-pax-0.1.tar sparse-pax-1.0.tar split.tar.bz2; do
  check_tar_archive "$fx/$a"
done

# The sparse file keeps its holes: it takes far fewer blocks than its 12 MiB.
blocks=$(stat -c %b "$work/kelpa-sparse-gnu.tar/holes.bin")
[ "$blocks" -lt 1000 ] || fail "the sparse file takes $blocks blocks"

# cpio newc: the data of the hard-linked file arrives with its last name and reaches both. GNU tar
# reads no cpio and GNU cpio restores neither folder nor link times, so bsdtar is the reference.
mkdir -p "$work/peer-cpio"
bsdtar -xpf "$fx/cpio-newc.cpio" -C "$work/peer-cpio"
kelpa_x "$fx/cpio-newc.cpio" "$work/kelpa-cpio"
compare_trees cpio-newc.cpio "$work/kelpa-cpio" "$work/peer-cpio"

# cpio hard-link groups of 2 and 3 names, as GNU cpio and bsdtar write them in newc and crc:
# both put the data with a group's last name (bsdtar interleaves the groups). Every name reaches
# the data, and the names of one file are one file.
mkdir -p "$work/groups/d"
(cd "$work/groups" && printf 'three names\n' >d/a && ln d/a d/b && ln d/a d/c && printf 'two\n' >d/y && ln d/y d/z &&
  printf 'alone\n' >d/single)
for writer in gnu-newc gnu-crc bsd-newc; do
  archive="$work/groups/$writer.cpio"
  case $writer in
    gnu-*) (cd "$work/groups" && find d | LC_ALL=C sort | cpio -o -H "${writer#gnu-}" --quiet >"$archive") ;;
    bsd-newc) (cd "$work/groups" && bsdtar --format newc -cf "$archive" d) ;;
  esac
  mkdir -p "$work/peer-$writer"
  bsdtar -xpf "$archive" -C "$work/peer-$writer"
  kelpa_x "$archive" "$work/kelpa-$writer"
  compare_trees "$writer groups" "$work/kelpa-$writer" "$work/peer-$writer"
  [ "$(stat -c %i "$work/kelpa-$writer/d/a")" = "$(stat -c %i "$work/kelpa-$writer/d/c")" ] &&
    [ "$(stat -c %h "$work/kelpa-$writer/d/b")" = 3 ] && [ "$(stat -c %h "$work/kelpa-$writer/d/z")" = 2 ] ||
    fail "$writer: the names of one file are not one file"
done

# BSD ar: long names before the data.
mkdir -p "$work/peer-ar"
(cd "$work/peer-ar" && ar xo "$fx/bsd.a")
kelpa_x "$fx/bsd.a" "$work/kelpa-ar"
compare_trees bsd.a "$work/kelpa-ar" "$work/peer-ar"

# Two bzip2 streams of one file extract as bzip2 -d makes them.
kelpa_x "$fx/run-twice.bz2" "$work/kelpa-bz2"
cmp -s "$fx/run-twice" "$work/kelpa-bz2/run-twice" || fail "run-twice.bz2: not both streams"

# Damaged: a pax record whose length lies, a pax header over its bound, a sparse map that points
# past the file. Each ends with the damaged-header code; the entries before it are extracted.
python3 - "$fx" <<'PY'
import sys, tarfile, io
out = sys.argv[1]
def header(name, size, typeflag, magic=b"ustar\x0000"):
    b = bytearray(512)
    b[0:len(name)] = name
    b[100:108] = b"0000644\0"; b[108:116] = b"0000000\0"; b[116:124] = b"0000000\0"
    b[124:136] = b"%011o\0" % size; b[136:148] = b"13744060200\0"
    b[156:157] = typeflag; b[257:265] = magic
    b[148:156] = b" " * 8
    b[148:156] = b"%06o\0 " % sum(b)
    return bytes(b)
def entry(name, data, typeflag=b"0", magic=b"ustar\x0000"):
    return header(name, len(data), typeflag, magic) + data + b"\0" * (-len(data) % 512)
first = entry(b"first.txt", b"first\n")
lying = b"40 path=lies_about_its_length\n"
with open(out + "/damaged-pax-length.tar", "wb") as f:
    f.write(first + entry(b"PaxHeaders/x", lying, b"x") + entry(b"x", b"x\n") + b"\0" * 1024)
big = b"1048577 comment=" + b"y" * (1048577 - 17) + b"\n"
with open(out + "/damaged-pax-bound.tar", "wb") as f:
    f.write(first + entry(b"PaxHeaders/x", big, b"x") + entry(b"x", b"x\n") + b"\0" * 1024)
# GNU old sparse form: one extent of 10 bytes at offset 100 in a file of 50 bytes.
b = bytearray(header(b"holes", 10, b"S", b"ustar  \0"))
b[386:398] = b"%011o\0" % 100; b[398:410] = b"%011o\0" % 10; b[483:495] = b"%011o\0" % 50
b[148:156] = b" " * 8; b[148:156] = b"%06o\0 " % sum(b)
with open(out + "/damaged-sparse-map.tar", "wb") as f:
    f.write(first + bytes(b) + b"0123456789" + b"\0" * 502 + b"\0" * 1024)
PY
for a in damaged-pax-length.tar damaged-pax-bound.tar damaged-sparse-map.tar; do
  rm -rf "$work/dmg" && mkdir -p "$work/dmg"
  (cd "$work/dmg" && "$kelpa" x "$fx/$a") >"$work/dmg.out" 2>&1
  status=$?
  [ "$status" -ne 0 ] || fail "$a: exit 0"
  grep -qxF "kelpa: can't read tar header: $fx/$a (0x8017)" "$work/dmg.out" || fail "$a: $(head -n1 "$work/dmg.out")"
  [ "$(cat "$work/dmg/first.txt" 2>/dev/null)" = first ] || fail "$a: the entry before the damage is missing"
  [ ! -e "$work/dmg/x" ] && [ ! -e "$work/dmg/holes" ] || fail "$a: the damaged entry was written"
done
finish
