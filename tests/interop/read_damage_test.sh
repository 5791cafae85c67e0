#!/usr/bin/env bash
# Archives cut short or damaged never pass as whole: list and extract print and write what they
# read, then fail, for every cut of a .tgz, a cpio.gz and an RPM; a cpio without its trailer, a
# crc cpio whose data does not sum to its checksum, a gzip trailer that fails its check at the
# end of a .tgz; an ar long-name table that would multiply work.
. "$(dirname "${BASH_SOURCE[0]}")/read/common.sh"
cd "$work" || exit 1
mkdir -p src out
for i in 1 2 3 4 5; do head -c $((i * 300)) /dev/urandom | base64 >src/f$i; done
(cd src && tar -czf ../five.tgz f1 f2 f3 f4 f5)
(cd src && ls f? | cpio --quiet -o -H newc >../five.cpio && gzip -c ../five.cpio >../five.cpio.gz)
"$here/make_rpm.sh" five.cpio.gz five.rpm

# run COMMAND ARCHIVE: kelpa in a fresh out/; the status in rc, the first line of the report in
# first, what it printed in listed.
run() {
  rm -rf out && mkdir out
  (cd out && "$kelpa" "$1" "../$2" >../listed 2>../err)
  rc=$?
  first=$(head -n 1 err)
}

# ---- every cut ----------------------------------------------------------------------------------
# Every 64 bytes: the peers fail on each cut, and so does kelpa, for list and extract alike, with
# damaged data (0x801A), a header that cannot be read when the cut falls inside one (0x8017), or
# no archive at all when an RPM is cut before its payload (0x8018). What list printed is the
# start of the whole list.
for archive in five.tgz five.cpio.gz five.rpm; do
  "$kelpa" l "$archive" >whole.list || fail "l $archive: status $?"
  size=$(stat -c %s "$archive")
  passed=0
  for ((cut = 64; cut < size; cut += 64)); do
    head -c "$cut" "$archive" >"cut-$archive"
    for command in l x; do
      run "$command" "cut-$archive"
      case "$rc:$first" in
        "26:kelpa: archive data damaged or cut short["*"] (0x801a)" | "23:kelpa: "*" (0x8017)") ;;
        "24:kelpa: can't open archive file"*" (0x8018)") [ "$archive" = five.rpm ] || fail "$command $archive cut at $cut: no archive" ;;
        *) passed=$((passed + 1)); [ "$passed" -le 3 ] && fail "$command $archive cut at $cut: status $rc [$first]" ;;
      esac
    done
    run l "cut-$archive"
    # A cut so early that no container shows opens as a single compressed file instead.
    sed -n 2p listed | grep -q '^f1' || continue
    head -c "$(stat -c %s listed)" whole.list | cmp -s - listed || fail "l $archive cut at $cut: printed what is not in the list"
  done
  [ "$passed" -eq 0 ] || fail "$archive: $passed cut(s) passed as whole"
done

# ---- cases --------------------------------------------------------------------------------------
# A cpio that ends between two entries, without its trailer: cut after the third entry.
(cd src && ls f1 f2 f3 | cpio --quiet -o -H newc) >three.cpio
trailer=$(grep -abo 'TRAILER!!!' three.cpio | cut -d: -f1)
head -c $((trailer - 110)) three.cpio >notrailer.cpio
# The crc variant, one data byte of f3 changed (the check field is not).
(cd src && ls f? | cpio --quiet -o -H crc >../crc.cpio)
cp crc.cpio badsum.cpio
at=$(($(grep -abo "$(head -c 24 src/f3)" crc.cpio | head -n 1 | cut -d: -f1) + 100))
byte=$(od -An -tu1 -j "$at" -N1 crc.cpio | tr -d ' ')
printf "\\$(printf '%03o' $(((byte + 1) % 256)))" | dd of=badsum.cpio bs=1 seek="$at" conv=notrunc 2>/dev/null
# A .tgz large enough that its gzip trailer is met while the reader looks for the end blocks,
# its CRC's first byte inverted.
head -c 3000000 /dev/urandom >src/big.bin
(cd src && tar -czf ../big.tgz big.bin)
cp big.tgz badcrc.tgz
crc_at=$(($(stat -c %s big.tgz) - 8))
crc_byte=$(od -An -tu1 -j "$crc_at" -N1 big.tgz | tr -d ' ')
printf "\\$(printf '%03o' $((255 - crc_byte)))" | dd of=badcrc.tgz bs=1 seek="$crc_at" conv=notrunc 2>/dev/null
# An ar whose long-name table is 8 MiB without a terminator, named by 1000 members "/0": each
# name would be the whole table.
ar_member() { printf '%-16s%-12s%-6s%-6s%-8s%-10s`\n' "$1" 0 0 0 644 "$2"; }
{
  printf '!<arch>\n'
  ar_member // $((8 * 1024 * 1024))
  head -c $((8 * 1024 * 1024)) /dev/zero | tr '\0' n
  for _ in $(seq 1000); do ar_member /0 0; done
} >hugename.a
# A name of the table just within the limit, and one just past it.
{
  printf '!<arch>\n'
  ar_member // $((65536 + 2 + 65537 + 2))
  head -c 65536 /dev/zero | tr '\0' a; printf '/\n'
  head -c 65537 /dev/zero | tr '\0' b; printf '/\n\n'  # padded to an even length
  ar_member /0 1; printf 'x\n'
  ar_member /65538 1; printf 'y\n'
} >limit.a

# Records before an entry, whose data the stream breaks off in or fails its check in: a pax
# header, a GNU long name of 8 KiB, the map of a pax 1.0 sparse file and the extension blocks of
# GNU's old sparse form (300 runs of data each). A file of random bytes comes first, so that the
# damage lies beyond what opening the archive reads. Each tar is split at a byte inside the
# record's data: "cut" is the first part gzipped without its trailer, "short" the first part as
# a plain tar, and for the pax header "bad" the first part gzipped with its CRC inverted and the
# rest gzipped after it (the check fails right there).
head -c 400000 src/big.bin >src/lead
python3 - <<'PY'
with open("src/holes", "wb") as f:
    for i in range(300):
        f.seek(i * 65536)
        f.write(b"d" * 4096)
    f.truncate(300 * 65536)
PY
# The pax header is written here: its comment of 600 KB is more than a command line takes, and
# more than zlib decompresses ahead, so that the check fails in the read of that header's data.
python3 - <<'PY'
def header(name, size, typeflag):
    b = bytearray(512)
    b[0:len(name)] = name
    b[100:108] = b"0000644\0"; b[108:116] = b"0000000\0"; b[116:124] = b"0000000\0"
    b[124:136] = b"%011o\0" % size; b[136:148] = b"13744060200\0"
    b[156:157] = typeflag; b[257:265] = b"ustar\x0000"
    b[148:156] = b" " * 8
    b[148:156] = b"%06o\0 " % sum(b)
    return bytes(b)
def entry(name, data, typeflag=b"0"):
    return header(name, len(data), typeflag) + data + b"\0" * (-len(data) % 512)
body = b" comment=" + b"c" * 600000 + b"\n"
record = b"%d" % (len(body) + 6) + body
assert len(record) == len(body) + 6
with open("rec-pax.tar", "wb") as f:
    f.write(entry(b"lead", open("src/lead", "rb").read()) + entry(b"PaxHeaders/f1", record, b"x") +
            entry(b"f1", open("src/f1", "rb").read()) + b"\0" * 1024)
PY
(cd src && tar -cf ../rec-long.tar --format=gnu --transform "s|^f1\$|$(printf 'dir%.0s/' $(seq 2000))f1|" lead f1)
(cd src && tar -cf ../rec-map.tar --format=pax --sparse --sparse-version=1.0 lead holes)
(cd src && tar -cf ../rec-old.tar --format=gnu --sparse lead holes)
# The given count of bytes into the data of the last header of a type (the walk ends at an old
# sparse header, whose extension blocks follow it; it is the last entry).
inside() {
  python3 - "$1" "$2" "$3" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
at, found = 0, None
while at + 512 <= len(data) and any(data[at:at + 512]):
    kind = chr(data[at + 156])
    size = int(data[at + 124:at + 136].strip(b"\0 ") or b"0", 8)
    if kind == sys.argv[2]:
        found = at + 512 + int(sys.argv[3])
    if kind == "S":
        break
    at += 512 + (size + 511) // 512 * 512
print(found)
PY
}
# record:type:bytes into its data (the old form's extension blocks follow its header)
for record in pax:x:400000 long:L:4000 map:0:1000 old:S:600; do
  IFS=: read -r name type into <<<"$record"
  at=$(inside "rec-$name.tar" "$type" "$into")
  head -c "$at" "rec-$name.tar" >"short-$name.tar"
  gzip -c "short-$name.tar" >first.gz
  head -c $(($(stat -c %s first.gz) - 8)) first.gz >"cut-$name.tgz"
  [ "$name" = pax ] || continue
  cp first.gz "bad-$name.tgz"
  crc_at=$(($(stat -c %s first.gz) - 8))
  crc_byte=$(od -An -tu1 -j "$crc_at" -N1 first.gz | tr -d ' ')
  printf "\\$(printf '%03o' $((255 - crc_byte)))" | dd of="bad-$name.tgz" bs=1 seek="$crc_at" conv=notrunc 2>/dev/null
  tail -c +$((at + 1)) "rec-$name.tar" | gzip -c >>"bad-$name.tgz"
done
# The old form really has extension blocks: it lists whole.
"$kelpa" l rec-old.tar | grep -q "^holes	$((300 * 65536))\$" || fail "the old sparse form is not listed with its real size"
[ "$(od -An -tu1 -j $(($(inside rec-old.tar S 0) - 512 + 482)) -N1 rec-old.tar | tr -d ' ')" -ne 0 ] ||
  fail "the old sparse form has no extension block"

# case | command | archive | status | first line of the report ("-": none; ending in "*": the
# start of it) | what must be in out/, as in src/
while IFS='|' read -r label command archive status message files; do
  run "$command" "$archive"
  [ "$rc" -eq "$status" ] || fail "$label: status $rc, wanted $status"
  if [ "$message" = - ]; then
    [ -z "$first" ] || fail "$label: reported [$first]"
  elif [ "${message%\*}" != "$message" ]; then
    [ "${first:0:${#message}-1}" = "${message%\*}" ] || fail "$label: [$first], wanted [$message]"
  else
    [ "$first" = "$message" ] || fail "$label: [$first], wanted [$message]"
  fi
  [ "$label" = "crc sum differs" ] && [ "$(wc -c <out/f3)" -ne "$(wc -c <src/f3)" ] && fail "$label: f3 is not written"
  for f in $files; do
    cmp -s "src/$f" "out/$f" || fail "$label: $f is not extracted whole"
  done
done <<'CASES'
no trailer, list|l|notrailer.cpio|26|kelpa: archive data damaged or cut short[../notrailer.cpio] (0x801a)|
no trailer, extract|x|notrailer.cpio|26|kelpa: archive data damaged or cut short[../notrailer.cpio] (0x801a)|f1 f2 f3
whole crc cpio|x|crc.cpio|0|-|f1 f2 f3 f4 f5
crc sum differs|x|badsum.cpio|26|kelpa: archive data damaged or cut short[f3] (0x801a)|f1 f2 f4 f5
crc sum differs, print|p|badsum.cpio|26|kelpa: archive data damaged or cut short[f3] (0x801a)|
crc sum differs, list|l|badsum.cpio|0|-|
gzip check fails at the end, list|l|badcrc.tgz|26|kelpa: archive data damaged or cut short[../badcrc.tgz] (0x801a)|
gzip check fails at the end, extract|x|badcrc.tgz|26|kelpa: archive data damaged or cut short[*|
pax data cut|l|cut-pax.tgz|26|kelpa: archive data damaged or cut short[../cut-pax.tgz] (0x801a)|
pax data fails its check|l|bad-pax.tgz|26|kelpa: archive data damaged or cut short[../bad-pax.tgz] (0x801a)|
pax data fails its check, extract|x|bad-pax.tgz|26|kelpa: archive data damaged or cut short[*|
pax data ends, plain|l|short-pax.tar|23|kelpa: can't read tar header: ../short-pax.tar (0x8017)|
long name cut|l|cut-long.tgz|26|kelpa: archive data damaged or cut short[../cut-long.tgz] (0x801a)|
long name ends, plain|l|short-long.tar|23|kelpa: can't get filename(LongLink): ../short-long.tar (0x8017)|
sparse map cut|l|cut-map.tgz|26|kelpa: archive data damaged or cut short[../cut-map.tgz] (0x801a)|
sparse map ends, plain|l|short-map.tar|23|kelpa: can't read tar header: ../short-map.tar (0x8017)|
old sparse extension cut|l|cut-old.tgz|26|kelpa: archive data damaged or cut short[../cut-old.tgz] (0x801a)|
ar table name past 64 KiB|l|hugename.a|23|kelpa: can't read tar header: ../hugename.a (0x8017)|
ar table names at the limit|l|limit.a|23|kelpa: can't read tar header: ../limit.a (0x8017)|
CASES
run l notrailer.cpio
[ "$(cat listed)" = "$(printf 'filename\tfilesize\nf1\t%s\nf2\t%s\nf3\t%s' "$(wc -c <src/f1)" "$(wc -c <src/f2)" "$(wc -c <src/f3)")" ] ||
  fail "no trailer: the entries before the cut are not listed"
run l limit.a
[ "$(sed -n 2p listed | cut -f1 | wc -c)" -eq 65537 ] || fail "ar table names at the limit: the name of 64 KiB is not listed whole"

finish
