#!/usr/bin/env bash
# Names in UTF-8 (--utf8=1): every name of the table, archived by kelpa, lists and extracts under
# GNU tar and bsdtar in a UTF-8 locale with exactly its characters and its bytes. A name above
# 0x7F gets a pax header ('x') with its path first, a long one the long-name record too; an ASCII
# name, or any name without the option, gives the archive of before, byte for byte. With the
# option '?' in a pattern stands for one whole character.
source "$(dirname "$0")/create/lib.sh"
export LC_ALL=C.UTF-8

repeat() { local i out=; for ((i = 0; i < $2; i++)); do out+=$1; done; printf '%s' "$out"; }
# 150 characters, 250 bytes: within the 255 bytes a Linux file name may have.
long="$(repeat Ж 100)$(repeat x 46).pdf"
names=(
  "plain report.pdf"
  "Café.pdf"
  "Отчёт 2026.pdf"
  "報告.pdf"
  "$long"
  "📄 notes.txt"
)

# The type flag of the 512-byte block at index $2 of the plain tar $1.
type_flag() { dd if="$1" bs=1 skip=$(($2 * 512 + 156)) count=1 2>/dev/null | od -An -c | tr -d ' '; }

for name in "${names[@]}"; do
  rm -rf src g b && mkdir src g b
  printf 'bytes of %s\n' "$name" >"src/$name"
  (cd src && "$kelpa" cf ../u.tar --utf8=1 "$name") || { fail "kelpa cannot archive $name"; continue; }
  (cd src && "$kelpa" cf ../a.tar "$name") || fail "kelpa cannot archive $name without --utf8=1"
  for peer in tar bsdtar; do
    check_eq "$peer lists $name" "$name" "$(peer_lists "$peer" u.tar)"
  done
  (cd g && tar xf ../u.tar) || fail "GNU tar cannot extract $name"
  (cd b && bsdtar xf ../u.tar) || fail "bsdtar cannot extract $name"
  for dir in g b; do
    cmp -s "src/$name" "$dir/$name" || fail "$dir: $name not extracted with its bytes"
    check_eq "$dir holds only $name" "$name" "$(ls "$dir")"
  done

  case "$name" in
    *[^\ -~]*) high=1 ;;
    *) high=0 ;;
  esac
  if [ "$high" = 1 ]; then
    check_eq "$name: pax header first" "x" "$(type_flag u.tar 0)"
    # "<length> path=<name>\n", the length counting the whole record in bytes; then, since the
    # header is there anyway, the time with its fraction (trailing zeros dropped).
    dd if=u.tar bs=512 skip=1 count=1 2>/dev/null | tr -d '\0' >record
    check_eq "$name: the pax record" "$(head -n 1 record | wc -c) path=$name" "$(head -n 1 record)"
    mtime=$(stat -c '%.9Y' "src/$name" | sed 's/0*$//; s/\.$//')
    want=""
    case "$mtime" in *.*) want="$(($(printf ' mtime=%s\n' "$mtime" | wc -c) + 2)) mtime=$mtime" ;; esac
    check_eq "$name: the time record" "$want" "$(sed -n 2p record)"
    if [ "$(printf '%s' "$name" | wc -c)" -ge 100 ]; then
      check_eq "$name: long-name record after the pax header" "L" "$(type_flag u.tar 2)"
    fi
  else
    cmp -s u.tar a.tar || fail "$name: --utf8=1 changed an ASCII name's archive"
  fi
  [ "$(type_flag a.tar 0)" = "x" ] && fail "$name: a pax header without --utf8=1"
done

# '?' is one character: the two bytes of ё under --utf8=1, one byte without it.
rm -rf src out && mkdir src out
printf 'r\n' >"src/Отчёт 2026.pdf"
(cd src && "$kelpa" cf ../r.tar "Отчёт 2026.pdf")
(cd out && "$kelpa" x ../r.tar --utf8=1 "Отч?т 2026.pdf") || fail "--utf8=1: Отч?т matches nothing"
check_eq "--utf8=1: Отч?т extracts Отчёт" "Отчёт 2026.pdf" "$(ls out)"
rm -rf out && mkdir out
(cd out && "$kelpa" x ../r.tar "Отч??т 2026.pdf") || fail "bytes: Отч??т matches nothing"
check_eq "without --utf8=1 ? is a byte" "Отчёт 2026.pdf" "$(ls out)"

finish
