#!/usr/bin/env bash
# export_names_test.sh 1252|932: the table of names, exported through kpehost.exe and kelpa.dll
# and archived by kelpa.exe from its command line under Wine in that ANSI code page, read back by
# GNU tar and bsdtar on this side. A name the code page spells is stored in it exactly as before
# (no pax header), and the peers give back those bytes; any other is stored in UTF-8 behind a pax
# header, and the peers, in a UTF-8 locale, list and extract exactly its characters. The file's
# bytes come back either way.
set -uo pipefail
codepage=${1:?1252 or 932}
bin=${KELPA_BIN:?}
top=${KELPA_SOURCE:?}
. "$top/scripts/wine-env.sh"
wine_prefix_ready

case "$codepage" in
  1252) wine_locale=() ;;  # Wine's default for a C locale
  932) wine_locale=(LC_ALL=ja_JP.UTF-8) ;;
  *) echo "unknown code page $codepage"; exit 2 ;;
esac
run_wine() { env "${wine_locale[@]}" wine "$@"; }
# Wine's drive Z: is the root; winepath would cut a path longer than 260 bytes.
win() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }

# Under /tmp, so that the paths have the same length wherever the tree is checked out.
work=$(mktemp -d /tmp/kelpa-export-names.XXXXXX)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

repeat() { local i out=; for ((i = 0; i < $2; i++)); do out+=$1; done; printf '%s' "$out"; }
# 150 characters that neither code page spells whole; 250 bytes in UTF-8 (a Linux name has 255).
long="$(repeat Ж 99)é$(repeat x 45).pdf"
names=("plain report.pdf" "Café.pdf" "Отчёт 2026.pdf" "報告.pdf" "$long" "📄 notes.txt")

# check ARCHIVE NAME HOW: what the peers make of one archive.
check() {
  local archive=$1 name=$2 how=$3 stored flag peer dir
  flag=$(gzip -dc "$archive" | dd bs=1 skip=156 count=1 2>/dev/null | tr -d '\0')
  if stored=$(printf '%s' "$name" | iconv -f UTF-8 -t "CP$codepage" 2>/dev/null); then
    echo "$how: in code page $codepage"
    [ "$flag" = x ] && fail "$how: a pax header for a name code page $codepage spells"
    # The peers hand on the name's bytes as stored; in a C locale nothing is translated.
    [ "$(LC_ALL=C tar --quoting-style=literal -tzf "$archive")" = "$stored" ] ||
      fail "$how: GNU tar lists another name than the code page's bytes"
    for peer in tar bsdtar; do
      dir="$work/x-$peer" && rm -rf "$dir" && mkdir "$dir"
      (cd "$dir" && LC_ALL=C "$peer" -xzf "$archive") || fail "$how: $peer cannot extract"
      [ "$(cd "$dir" && LC_ALL=C ls)" = "$stored" ] || fail "$how: $peer extracts another name"
      LC_ALL=C cmp -s "$dir/$stored" "$work/source/$name" || fail "$how: $peer, the bytes differ"
    done
  else
    echo "$how: in UTF-8, with a pax header"
    [ "$flag" = x ] || fail "$how: no pax header before a name code page $codepage cannot spell"
    for peer in tar bsdtar; do
      [ "$("$peer" -tzf "$archive" 2>&1)" = "$name" ] || fail "$how: $peer lists another name"
      dir="$work/x-$peer" && rm -rf "$dir" && mkdir "$dir"
      (cd "$dir" && "$peer" -xzf "$archive") || fail "$how: $peer cannot extract"
      [ "$(ls "$dir")" = "$name" ] || fail "$how: $peer extracts another name: $(ls "$dir")"
      cmp -s "$dir/$name" "$work/source/$name" || fail "$how: $peer, the bytes differ"
    done
  fi
}

mkdir -p "$work/source" "$work/out"
for name in "${names[@]}"; do
  printf 'the file %s\n' "$name" >"$work/source/$name"

  rm -f "$work/out/"*
  if ! run_wine "$bin/kpehost.exe" --out "$(win "$work/out")" "$(win "$work/source/$name")" \
      >"$work/kpehost.log" 2>&1; then
    tr -d '\r' <"$work/kpehost.log"
    fail "kpehost: $name does not export under code page $codepage"
  elif [ ! -f "$work/out/$name.tgz" ]; then
    fail "kpehost: no $name.tgz copied out"
  else
    check "$work/out/$name.tgz" "$name" "kpehost, $name"
  fi

  rm -f "$work/source/k.tgz"
  if ! (cd "$work/source" && run_wine "$bin/kelpa.exe" cfz k.tgz "$name" >"$work/kelpa.log" 2>&1); then
    tr -d '\r' <"$work/kelpa.log"
    fail "kelpa.exe: $name does not archive under code page $codepage"
  else
    check "$work/source/k.tgz" "$name" "kelpa.exe, $name"
  fi
done

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed under code page $codepage"
  exit 1
fi
echo "PASS: every name under code page $codepage"
