#!/usr/bin/env bash
# .tgz and .gz written on several threads: the same bytes for --threads=1, 2, 3, 8 and the
# default, at levels 1, 6 and 9, on inputs around the 128 KiB block; gzip -t, GNU tar and bsdtar
# read every one back whole; the header is zlib's own at that level; a disk that fills up midway
# is reported and the command ends; --threads outside 0 to 64 is refused.
source "$(dirname "$0")/create/lib.sh"

block=131072
mkdir -p in
# Mixed data: text and the bytes of the tool itself, so there is something to compress.
mixed() { { yes 'the kelpa archive stream writes blocks' | head -c $(($1 / 2)); cat "$kelpa" "$kelpa" "$kelpa"; } | head -c "$1"; }
for size in 0 1 $((block - 1)) $block $((block + 1)) $((9 * block + 777)); do
  mixed "$size" > "in/f$size"
done

for size in 0 1 $((block - 1)) $block $((block + 1)) $((9 * block + 777)); do
  for level in "" 1 9; do
    first=
    for threads in 1 2 3 8 0; do
      out="t${size}_${level}_$threads.tgz"
      gz="g${size}_${level}_$threads.gz"
      (cd in && "$kelpa" --threads=$threads "-cz${level}f" "../$out" "f$size") || fail "kelpa cfz$level --threads=$threads f$size"
      (cd in && "$kelpa" --threads=$threads "-cz${level}Gf" "../$gz" "f$size") || fail "kelpa cfzG$level --threads=$threads f$size"
      if [ -z "$first" ]; then
        first=$out firstgz=$gz
        gzip -t "$out" || fail "gzip -t $out"
        gzip -t "$gz" || fail "gzip -t $gz"
        cmp -s <(gzip -dc "$gz") "in/f$size" || fail "$gz does not hold f$size"
        for peer in tar bsdtar; do
          check_eq "$peer lists $out" "f$size" "$(peer_lists "$peer" "$out")"
          cmp -s <("$peer" -xOf "$out") "in/f$size" || fail "$peer: $out does not hold f$size"
        done
        # The header zlib's writer makes at this level: no name, time 0, extra flags 4 at
        # level 1, 2 at level 9, 0 at the default; the system byte is the build's.
        xfl=0; [ "$level" = 1 ] && xfl=4; [ "$level" = 9 ] && xfl=2
        check_eq "header of $out" "1f 8b 08 00 00 00 00 00 0$xfl 03" "$(head -c 10 "$out" | od -An -tx1 | xargs)"
      else
        cmp -s "$first" "$out" || fail "$out differs from $first"
        cmp -s "$firstgz" "$gz" || fail "$gz differs from $firstgz"
      fi
    done
  done
done

# An empty .gz is the 20 bytes zlib's writer makes of nothing.
check_eq "empty .gz" "1f 8b 08 00 00 00 00 00 00 03 03 00 00 00 00 00 00 00 00 00" \
  "$(od -An -tx1 g0__0.gz | xargs)"

# A disk that fills up midway (a file size limit; SIGXFSZ ignored so that the write fails
# instead): the command reports the write error and ends, whatever the threads.
mixed $((6 << 20)) > in/big
for threads in 1 4 8; do
  status=$( (trap '' XFSZ; ulimit -f 256; cd in && timeout 60 "$kelpa" --buffer 4096 --threads=$threads -cfz ../full.tgz big >../full.txt; echo $?) )
  check_eq "status with a full disk, $threads threads" $((0x8013 & 0xFF)) "$status"
  check_eq "report with a full disk, $threads threads" "KELPA Error(0x8013): can't write to arcfile" "$(head -n 1 full.txt)"
done

# --threads outside 0 to 64 is an invalid argument; 64 is taken.
for bad in 65 -1 1000; do
  "$kelpa" --buffer 4096 --threads=$bad -cfz x.tgz in/f1 >bad.txt
  check_eq "status of --threads=$bad" $((0x801C & 0xFF)) "$?"
  check_eq "report of --threads=$bad" "KELPA Error(0x801c): Invalid Arguments" "$(head -n 1 bad.txt)"
done
(cd in && "$kelpa" --threads=64 -cfz ../t64.tgz "f$((9 * block + 777))") || fail "--threads=64"
cmp -s t64.tgz "t$((9 * block + 777))__1.tgz" || fail "--threads=64 gives other bytes"

finish
