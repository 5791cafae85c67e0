#!/usr/bin/env bash
# xz, lzma, lzip, zstd and lz4 against their own tools, through the kelpa tool as a user calls it
# (kelpa.exe under Wine on the Windows build): every container (tar, cpio, ar, a single file)
# under every compression the peers make, streams and frames back to back, each xz check type,
# extracted as GNU tar, cpio, ar and the decompressors extract it; RPM packages built here by
# rpmbuild with each payload rpm writes; a zstd frame that needs a dictionary and one past the
# memory limit refused with their own code; flips and cuts at every kilobyte giving the damage
# code, damage behind the end blocks among them; what J and --zstd write read back by xz -t,
# zstd -t, GNU tar and bsdtar, the same bytes on 1 and 4 threads; the kinds kelpa does not write
# refused by name.
# Arguments: the command that runs the tool (the emulator first on the Windows build); none runs
# $KELPA_BIN/kelpa.
set -uo pipefail
. "$(dirname "$0")/../support/tool_script.sh"
tool_script_start codecs "$@"

# One line per path below DIR: kind, path, and a file's size and content sum.
manifest() {
  (cd "$1" && find . -mindepth 1 \( -type f -printf 'f %p %s ' -exec sh -c 'sha1sum <"$1" | cut -c1-40' sh {} \; \) \
    -o \( -type d -printf 'd %p\n' \) -o -printf '? %p %y\n' | LC_ALL=C sort)
}
same_tree() {  # LABEL KELPA_DIR PEER_DIR
  manifest "$2" >kelpa.tree
  manifest "$3" >peer.tree
  [ -s peer.tree ] || fail "$1: the peer extracted nothing"
  cmp -s peer.tree kelpa.tree || { fail "$1: kelpa's tree differs from the peer's"; diff peer.tree kelpa.tree >&2 | head -5; }
}
# kelpa_in DIR ARGS...: the tool run inside DIR (made empty first); its status.
kelpa_in() {
  local dir=$1
  shift
  rm -rf "$dir" && mkdir -p "$dir"
  (cd "$dir" && "${kelpa[@]}" "$@") >kelpa.out 2>kelpa.err
}
# expect_status STATUS MESSAGE LABEL ARGS...: the exit status, and MESSAGE within the error line.
expect_status() {
  local status=$1 message=$2 label=$3
  shift 3
  "${kelpa[@]}" "$@" >kelpa.out 2>kelpa.err
  local rc=$?
  [ "$rc" -eq "$status" ] || fail "$label: kelpa $*: status $rc, wanted $status ($(head -c 300 kelpa.err))"
  [ -z "$message" ] || grep -qF -- "$message" kelpa.err || fail "$label: kelpa $*: [$(head -c 300 kelpa.err)] lacks [$message]"
}

# The content: text, runs, noise, an empty file and a folder, small enough to cut at every
# kilobyte on the Windows build.
mkdir -p src/tree/sub
seq 1 3000 >src/tree/numbers.txt
head -c 6000 /dev/urandom >src/tree/sub/noise.bin
head -c 20000 /dev/zero | tr '\0' 'a' >src/tree/sub/run.txt
: >src/tree/empty
(cd src && tar cf ../plain.tar tree)
(cd src && find tree | LC_ALL=C sort | cpio -o -H newc --quiet >../plain.cpio)
(cd src/tree && ar rc ../../plain.a numbers.txt sub/noise.bin sub/run.txt 2>/dev/null)
cp src/tree/numbers.txt single

mkdir -p peer/tar peer/cpio peer/ar
tar xf plain.tar -C peer/tar
(cd peer/cpio && cpio -idm --quiet <../../plain.cpio)
(cd peer/ar && ar x ../../plain.a)

# Each compression as its tool writes it: NAME SUFFIX COMMAND.
kinds=(
  "gzip gz gzip -c"
  "bzip2 bz2 bzip2 -c"
  "xz xz xz -c"
  "lzma lzma xz --format=lzma -c"
  "lzip lz lzip -c"
  "zstd zst zstd -q -c"
  "lz4 lz4 lz4 -q -c"
)

for kind in "${kinds[@]}"; do
  read -r name suffix command <<<"$kind"
  $command <plain.tar >"t.tar.$suffix"
  $command <plain.cpio >"c.cpio.$suffix"
  $command <plain.a >"a.a.$suffix"
  $command <single >"single.$suffix"
  kelpa_in "x-tar-$name" x "../t.tar.$suffix" || fail "$name tar: status $? $(head -c 200 kelpa.err)"
  same_tree "$name tar" "x-tar-$name" peer/tar
  kelpa_in "x-cpio-$name" x "../c.cpio.$suffix" || fail "$name cpio: status $? $(head -c 200 kelpa.err)"
  same_tree "$name cpio" "x-cpio-$name" peer/cpio
  kelpa_in "x-ar-$name" x "../a.a.$suffix" || fail "$name ar: status $? $(head -c 200 kelpa.err)"
  same_tree "$name ar" "x-ar-$name" peer/ar
  kelpa_in "x-single-$name" x "../single.$suffix" || fail "$name single: status $? $(head -c 200 kelpa.err)"
  cmp -s "x-single-$name/single" single || fail "$name single: the extracted file differs"
  # The list names what GNU tar lists; print gives the file's bytes.
  "${kelpa[@]}" tf "t.tar.$suffix" | tail -n +2 | cut -f1 | tr -d '\r' >list.got
  tar tf plain.tar >list.want
  cmp -s list.want list.got || fail "$name: kelpa tf lists other names"
  "${kelpa[@]}" pf "t.tar.$suffix" tree/numbers.txt | tr -d '\r' | cmp -s - src/tree/numbers.txt ||
    [ "$windows" -eq 1 ] || fail "$name: kelpa pf printed other bytes"
done

# Streams, members and frames back to back: the tar cut in two at a block boundary, each half
# compressed on its own.
half=$(( $(stat -c %s plain.tar) / 1024 * 512 ))
head -c "$half" plain.tar >first
tail -c +$((half + 1)) plain.tar >second
for kind in "${kinds[@]}"; do
  read -r name suffix command <<<"$kind"
  [ "$name" = lzma ] && continue   # one stream per .lzma file
  { $command <first; $command <second; } >"joined.tar.$suffix"
  kelpa_in "x-joined-$name" x "../joined.tar.$suffix" || fail "$name back to back: status $? $(head -c 200 kelpa.err)"
  same_tree "$name back to back" "x-joined-$name" peer/tar
done

# Every xz check, and xz's own threads (blocks with their sizes).
for check in none crc32 crc64 sha256; do
  xz -c --check=$check <plain.tar >"check-$check.tar.xz"
  kelpa_in "x-check-$check" x "../check-$check.tar.xz" || fail "xz --check=$check: status $? $(head -c 200 kelpa.err)"
  same_tree "xz --check=$check" "x-check-$check" peer/tar
done
xz -T4 --block-size=4096 -c <plain.tar >blocks.tar.xz
kelpa_in x-blocks x ../blocks.tar.xz || fail "xz -T4 blocks: status $?"
same_tree "xz -T4 blocks" x-blocks peer/tar

# zstd made with a dictionary: refused, naming the need.
mkdir samples
for i in $(seq 1 200); do seq "$i" 3 $((i * 40)) >"samples/s$i"; done
zstd -q --train samples/* -o dict 2>/dev/null
zstd -q -D dict -c <plain.tar >dict.tar.zst
expect_status 48 "needs a zstd dictionary, which kelpa does not have[dict.tar.zst]" "zstd -D" tf dict.tar.zst
# A window of 2 GiB (zstd --long=31) is read natively; a 32-bit process refuses it by its limit.
zstd -q --long=31 -c <plain.tar >long.tar.zst
if [ "$windows" -eq 1 ]; then
  expect_status 48 "needs more memory to decompress than kelpa allows[long.tar.zst: 2048 MiB needed, the limit is 512 MiB]" \
    "zstd --long=31" tf long.tar.zst
else
  kelpa_in x-long x ../long.tar.zst || fail "zstd --long=31: status $? $(head -c 200 kelpa.err)"
  same_tree "zstd --long=31" x-long peer/tar
fi

# Damage: a flipped byte in the middle, and every kilobyte's cut, is the damage code (26).
for kind in "${kinds[@]}"; do
  read -r name suffix command <<<"$kind"
  [ "$name" = lzma ] && continue   # no check covers .lzma data
  file="t.tar.$suffix"
  size=$(stat -c %s "$file")
  cp "$file" flipped
  at=$((size / 2))
  printf "\\x$(printf %02x $(( $(od -An -tu1 -j$at -N1 "$file") ^ 0x55 )))" | dd of=flipped bs=1 seek=$at conv=notrunc 2>/dev/null
  "${kelpa[@]}" tf flipped >/dev/null 2>kelpa.err
  rc=$?
  # A flip may leave the content as it was (a match over a run, pointing at the same bytes):
  # then the tool itself decompresses the tar unchanged.
  if [ $rc -eq 0 ]; then
    $name -dc <flipped 2>/dev/null | cmp -s - plain.tar || fail "$name: a flipped byte at $at read as a whole archive"
  else
    [ $rc -eq 26 ] || [ $rc -eq 22 ] || [ $rc -eq 23 ] || fail "$name: a flipped byte at $at: status $rc $(head -c 200 kelpa.err)"
  fi
  for ((cut = 1024; cut < size; cut += 1024)); do
    head -c $cut "$file" >cut
    "${kelpa[@]}" tf cut >/dev/null 2>kelpa.err
    rc=$?
    [ $rc -eq 26 ] || [ $rc -eq 23 ] || fail "$name: cut at $cut of $size: status $rc $(head -c 200 kelpa.err)"
  done
done

# A damaged byte before a long run of zeros: a file of noise and then 2 MB of zeros, its noise
# damaged in the compressed file, so that the data stays decodable and only the check at the end
# of the member, stream or frame tells, far behind the tar's end blocks. t, x and p all fail;
# the zeros GNU tar pads its last record with, and bytes after the last gzip member, are no
# damage.
mkdir -p tail
head -c 3000 /dev/urandom >tail/f
head -c 2000000 /dev/zero >>tail/f
tar cf tail.tar tail
for kind in "${kinds[@]}"; do
  read -r name suffix command <<<"$kind"
  [ "$name" = lzma ] && continue
  $command <tail.tar >"tail.tar.$suffix"
  "${kelpa[@]}" tf "tail.tar.$suffix" >/dev/null 2>kelpa.err || fail "$name tail: a whole file fails: $(head -c 200 kelpa.err)"
  size=$(stat -c %s "tail.tar.$suffix")
  cp "tail.tar.$suffix" tailbad
  # The middle of the file lies in the noise: the zeros behind it take a few hundred bytes.
  at=$((size / 2))
  printf "\\x$(printf %02x $(( $(od -An -tu1 -j$at -N1 "tailbad") ^ 0x08 )))" | dd of=tailbad bs=1 seek=$at conv=notrunc 2>/dev/null
  expect_status 26 "" "$name damage before a zero tail" tf tailbad
  expect_status 26 "" "$name damage before a zero tail" pf tailbad tail/f
  rm -rf xt && mkdir xt && (cd xt && "${kelpa[@]}" x ../tailbad >/dev/null 2>&1)
  [ $? -eq 26 ] || fail "$name damage before a zero tail: x did not fail with 26"
done
# Bytes behind the last member or frame: gzip, lzip and lz4 leave them, as their tools do; after
# an xz stream or a zstd frame they are damage, as xz and zstd take them.
for kind in "gz 0" "lz 0" "lz4 0" "xz 26" "zst 26"; do
  read -r suffix status <<<"$kind"
  { cat "t.tar.$suffix"; printf 'trailing bytes that begin no member'; } >"trailing.tar.$suffix"
  expect_status "$status" "" "trailing bytes behind .$suffix" tf "trailing.tar.$suffix"
done
# A damaged .tgz small enough to be checked whole by the first read that detection makes (its
# CRC-32 changed) is damage, as in a larger one, and no "not an archive".
cp t.tar.gz small.tgz
size=$(stat -c %s small.tgz)
printf '\x00\x00\x00\x00' | dd of=small.tgz bs=1 seek=$((size - 8)) conv=notrunc 2>/dev/null
expect_status 26 "archive data damaged or cut short[small.tgz]" "a small damaged .tgz" tf small.tgz
expect_status 26 "archive data damaged or cut short[small.tgz]" "a small damaged .tgz" xf small.tgz -o small-out/

# RPM packages with each payload rpm writes, listed and extracted as rpm2cpio and cpio extract
# them.
if [ "$windows" -eq 0 ] || command -v rpmbuild >/dev/null; then
  mkdir -p rpm
  cat >rpm/k.spec <<'SPEC'
Name: kelpatest
Version: 1.0
Release: 1
Summary: a package of a few files
License: none
BuildArch: noarch
%description
A package of a few files.
%install
mkdir -p %{buildroot}/opt/kelpatest/sub
echo hello >%{buildroot}/opt/kelpatest/hello.txt
seq 1 20000 >%{buildroot}/opt/kelpatest/sub/numbers.txt
%files
/opt/kelpatest
SPEC
  for payload in w9.gzdio w9.bzdio w6.xzdio w6.lzdio w19.zstdio; do
    rm -rf rpm/top
    rpmbuild -bb --quiet --define "_topdir $work/rpm/top" --define "_binary_payload $payload" \
      --define "_build_id_links none" rpm/k.spec >/dev/null 2>&1 || { fail "rpmbuild $payload"; continue; }
    mv rpm/top/RPMS/noarch/*.rpm "$payload.rpm"
    rm -rf "peer/rpm-$payload" && mkdir -p "peer/rpm-$payload"
    (cd "peer/rpm-$payload" && rpm2cpio "../../$payload.rpm" | cpio -idm --quiet)
    kelpa_in "x-rpm-$payload" x "../$payload.rpm" || fail "rpm $payload: status $? $(head -c 200 kelpa.err)"
    same_tree "rpm $payload" "x-rpm-$payload" "peer/rpm-$payload"
    "${kelpa[@]}" tf "$payload.rpm" >/dev/null 2>kelpa.err || fail "rpm $payload: tf: $(head -c 200 kelpa.err)"
  done
fi

# What kelpa writes: read back by xz -t, zstd -t, GNU tar and bsdtar; the same bytes on 1 and 4
# threads; a single file with G.
(cd src && "${kelpa[@]}" cJf ../made1.tar.xz tree --threads=1 && "${kelpa[@]}" cJ9f ../made4.tar.xz tree --threads=4 &&
  "${kelpa[@]}" cJ9f ../made9.tar.xz tree --threads=1) || fail "kelpa cJf failed"
cmp -s made4.tar.xz made9.tar.xz || fail "kelpa cJ9f: other bytes on 4 threads than on 1"
(cd src && "${kelpa[@]}" cf ../made1.tar.zst tree --zstd=19 --threads=1 && "${kelpa[@]}" cf ../made4.tar.zst tree --zstd=19 --threads=4 &&
  "${kelpa[@]}" cf ../made3.tar.zst tree --zstd=3) || fail "kelpa cf --zstd failed"
cmp -s made1.tar.zst made4.tar.zst || fail "kelpa --zstd=19: other bytes on 4 threads than on 1"
for made in made1.tar.xz made9.tar.xz made1.tar.zst made3.tar.zst; do
  case "$made" in *.xz) xz -t "$made" || fail "xz -t $made" ;; *) zstd -q -t "$made" || fail "zstd -t $made" ;; esac
  rm -rf "peer-$made" && mkdir "peer-$made" && tar xf "$made" -C "peer-$made" || fail "GNU tar cannot read $made"
  same_tree "$made by GNU tar" "peer-$made" peer/tar
  bsdtar tf "$made" >/dev/null || fail "bsdtar cannot read $made"
done
"${kelpa[@]}" cGJf made.xz single && xz -dc made.xz | cmp -s - single || fail "kelpa cGJf: xz reads other bytes"
"${kelpa[@]}" cGf made.zst single --zstd=5 && zstd -q -dc made.zst | cmp -s - single || fail "kelpa cGf --zstd=5: zstd reads other bytes"

# The kinds kelpa reads but does not write are refused by name, and nothing is made.
expect_status 24 "can't write a .lzma archive" "create lzma" cf refused.tar src --lzma=1
expect_status 24 "can't write a .lz archive" "create lzip" cf refused.tar src --lzip=1
expect_status 24 "can't write a .lz4 archive" "create lz4" cf refused.tar src --lz4=1
expect_status 24 "can't write a .Z archive" "create .Z" cZf refused.tar src
[ ! -e refused.tar ] || fail "a refused create left refused.tar"
expect_status 28 "Invalid Arguments" "--zstd=20" cf refused.tar src --zstd=20

tool_script_end
