#!/usr/bin/env bash
# kelpa's .tgz with its chunk index behind the data member: every peer reads it as the one
# member's content (gzip -t, GNU tar, bsdtar, pigz, igzip, Python's gzip and tarfile, 7-Zip),
# byte for byte the same tar; the bytes are the same for any --threads; kelpa lists and extracts
# it with the index (a file), without it (a FIFO, read forward only), on one core, and with zlib's
# inflate as with ISA-L's.
source "$(dirname "$0")/create/lib.sh"

mkdir -p src/sub
# Some 7 MiB: text that compresses well, and noise that does not, in several files.
yes 'the kelpa archive stream writes blocks and an index of its chunks' | head -c 3000000 >src/text.txt
head -c 2500000 /dev/urandom >src/sub/noise.bin
seq 1 200000 >src/sub/numbers.txt
for i in $(seq 1 30); do echo "small $i" >"src/sub/s$i.txt"; done

(cd src && "$kelpa" --threads=1 -czf ../a.tgz text.txt sub) || fail "kelpa czf --threads=1"
for threads in 2 3 8 0; do
  (cd src && "$kelpa" --threads=$threads -czf ../t$threads.tgz text.txt sub) || fail "kelpa czf --threads=$threads"
  cmp -s a.tgz t$threads.tgz || fail "--threads=$threads gives other bytes than --threads=1"
done

# The index member ends the file: an empty deflate block and a zero trailer, its own length
# before them, and at that distance from the end its header with the KX subfield.
size=$(stat -c %s a.tgz)
check_eq "the file's last ten bytes" "03 00 00 00 00 00 00 00 00 00" "$(tail -c 10 a.tgz | od -An -tx1 | xargs)"
index_length=$(tail -c 14 a.tgz | head -c 4 | od -An -tu4 | xargs)
check_eq "the index member's header" "1f 8b 08 04 00 00 00 00 00 ff" \
  "$(tail -c "$index_length" a.tgz | head -c 10 | od -An -tx1 | xargs)"
check_eq "the index subfield's id" "KX" "$(tail -c "$index_length" a.tgz | head -c 14 | tail -c 2)"
# It costs no more than a thousandth of the archive.
[ $((index_length * 1000)) -le "$size" ] || fail "index of $index_length bytes in $size"

# Every peer gives the same tar.
gzip -t a.tgz || fail "gzip -t"
gzip -dc a.tgz >want.tar || fail "gzip -dc"
tar -tf want.tar >names.want || fail "the tar gzip gave does not list"
same_tar() { cmp -s want.tar "$2" || fail "$1 gives another tar than gzip -dc"; }
pigz -t a.tgz || fail "pigz -t"
pigz -dc a.tgz >pigz.tar || fail "pigz -dc"
same_tar pigz pigz.tar
igzip -dc a.tgz >igzip.tar || fail "igzip -dc"
same_tar igzip igzip.tar
python3 -c 'import gzip, sys; sys.stdout.buffer.write(gzip.open(sys.argv[1]).read())' a.tgz >python.tar ||
  fail "python3 gzip"
same_tar "Python's gzip" python.tar
python3 -c 'import tarfile, sys; [print(m.name) for m in tarfile.open(sys.argv[1], "r:gz")]' a.tgz >names.python ||
  fail "python3 tarfile"
# (tarfile names a directory without its trailing slash.)
cmp -s <(sed 's|/$||' names.want) names.python || fail "Python's tarfile lists other names"
7zz t a.tgz >7z.log 2>&1 || fail "7zz t: $(tail -n 3 7z.log)"
7zz e -so a.tgz >7z.tar 2>7z.err || fail "7zz e: $(cat 7z.err)"
same_tar 7-Zip 7z.tar
for peer in tar bsdtar; do
  check_eq "$peer lists a.tgz" "$(cat names.want)" "$(peer_lists "$peer" a.tgz)"
  rm -rf "x-$peer" && mkdir "x-$peer"
  "$peer" -xzf a.tgz -C "x-$peer" || fail "$peer -xzf"
  diff -r src "x-$peer" >/dev/null || fail "$peer extracts another tree"
done

# kelpa: from the file (with the index), from a FIFO (without), on one core, with zlib.
list() { "$@" | tail -n +2 | cut -f1; }
want_names=$(sed 's|/$||' names.want | sort)
kelpa_names() { sed 's|/$||' | sort; }
check_eq "kelpa tf" "$want_names" "$(list "$kelpa" tf a.tgz | kelpa_names)"
check_eq "kelpa tf on one core" "$want_names" "$(list taskset -c 0 "$kelpa" tf a.tgz | kelpa_names)"
check_eq "kelpa tf with zlib" "$want_names" "$(KELPA_INFLATE=zlib list "$kelpa" tf a.tgz | kelpa_names)"
mkfifo pipe
cat a.tgz >pipe &
check_eq "kelpa tf from a FIFO" "$want_names" "$(list "$kelpa" tf pipe | kelpa_names)"
wait
for how in file fifo zlib; do
  rm -rf "x-$how" && mkdir "x-$how"
  case $how in
    file) (cd "x-$how" && "$kelpa" xf ../a.tgz) || fail "kelpa xf" ;;
    fifo) cat a.tgz >pipe & (cd "x-$how" && "$kelpa" xf ../pipe) || fail "kelpa xf from a FIFO"; wait ;;
    zlib) (cd "x-$how" && KELPA_INFLATE=zlib "$kelpa" xf ../a.tgz) || fail "kelpa xf with zlib" ;;
  esac
  diff -r src "x-$how" >/dev/null || fail "kelpa xf ($how) extracts another tree"
done
finish
