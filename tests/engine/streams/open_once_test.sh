#!/usr/bin/env bash
# Reading opens the archive once and reads each of its bytes once, whatever its kind: strace
# counts the opens of the archive and adds up what was read from it. Then the same archives
# through a FIFO, which can be read only once and only forward, list and extract as the files do.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(cd "$here/../../.." && pwd)
kelpa="${KELPA_BIN:?KELPA_BIN names the folder of the kelpa tool}/kelpa"
work=$(mktemp -d "${TMPDIR:-/tmp}/kelpa-open-once.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cd "$work"
mkdir -p src/sub
head -c 1500000 /dev/urandom >src/random.bin
seq 1 200000 >src/sub/numbers.txt
for i in $(seq 1 20); do echo "small $i" >"src/sub/s$i.txt"; done
tar -C src -cf a.tar .
gzip -c a.tar >a.tgz
bzip2 -c a.tar >a.tar.bz2
compress -c a.tar >a.tar.Z
(cd src && find . | cpio -o -H newc --quiet) | gzip -c >payload.cpio.gz
bash "$top/tests/interop/read/make_rpm.sh" payload.cpio.gz a.rpm
gzip -c src/sub/numbers.txt >numbers.txt.gz

# The bytes of the archive read through the descriptor its one open gave: all of them, a gzip
# file's last fourteen bytes looked at once more (the size its last trailer records, and whether
# a chunk index ends it); of a plain tar, no more than its
# size (the data of the entries listed is passed over, not read).
if command -v strace >/dev/null 2>&1; then
  while read -r archive extra; do
    size=$(stat -c %s "$archive")
    # (An address-sanitized tool cannot look for leaks while it is traced.)
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
      strace -f -o trace -e trace=open,openat,read,pread64 -e signal=none "$kelpa" tf "$archive" >/dev/null 2>&1 ||
      fail "tf $archive under strace: status $?"
    opens=$(grep -cE "open(at)?\(.*\"$archive\"" trace)
    [ "$opens" -eq 1 ] || fail "tf $archive: $opens opens of the archive, wanted 1"
    read_bytes=$(awk -v name="\"$archive\"" '
      $0 ~ /open(at)?\(/ && index($0, name) { split($0, parts, "= "); fd = parts[length(parts)] + 0; next }
      fd != "" && $0 ~ ("(read|pread64)\\(" fd ",") { n = $NF; if (n > 0) total += n }
      END { print total + 0 }' trace)
    if [ "$extra" = at-most ]; then
      [ "$read_bytes" -le "$size" ] || fail "tf $archive: $read_bytes bytes read of $size: something was read twice"
    else
      [ "$read_bytes" -eq $((size + extra)) ] ||
        fail "tf $archive: $read_bytes bytes read of $size (+$extra): something was read twice or not at all"
    fi
  done <<'ARCHIVES'
a.tar at-most
a.tgz 14
a.tar.bz2 0
a.tar.Z 0
a.rpm 14
numbers.txt.gz 14
ARCHIVES
else
  echo "strace is not installed: the open count is not checked" >&2
fi

# Through a FIFO: the same list, and the same files extracted. (A reader that opened the FIFO
# twice would wait for a second writer: the timeout ends it.)
for archive in a.tar a.tgz a.tar.bz2 a.tar.Z a.rpm numbers.txt.gz; do
  for command in tf xf; do
    rm -rf fifo out-file out-fifo && mkfifo fifo && mkdir out-file out-fifo
    cat "$archive" >fifo &
    feeder=$!
    case $command in
      tf)
        timeout 60 "$kelpa" tf fifo >list-fifo 2>err || fail "tf $archive through a FIFO: status $? $(head -n1 err)"
        # A single gzip file's size is in its last bytes, which a FIFO cannot be asked for.
        "$kelpa" tf "$archive" | sed "s/^numbers\.txt\t.*/numbers.txt\t4294967295/" >list-file
        cmp -s list-file list-fifo || { fail "tf $archive through a FIFO lists otherwise"; diff list-file list-fifo >&2; }
        ;;
      xf)
        (cd out-fifo && timeout 60 "$kelpa" xf ../fifo >/dev/null 2>../err) || fail "xf $archive through a FIFO: status $? $(head -n1 err)"
        (cd out-file && "$kelpa" xf "../$archive" >/dev/null 2>&1)
        if [ "$archive" = numbers.txt.gz ]; then
          cmp -s out-fifo/numbers.txt src/sub/numbers.txt || fail "xf $archive through a FIFO: not the content"
        else
          diff -r out-file out-fifo >/dev/null || fail "xf $archive through a FIFO extracts otherwise"
        fi
        ;;
    esac
    # A command that never opened the FIFO leaves its writer waiting for a reader.
    kill "$feeder" 2>/dev/null
    wait "$feeder" 2>/dev/null
  done
done

[ "$failures" -eq 0 ] && echo "all passed" && exit 0
echo "$failures failure(s)" >&2
exit 1
