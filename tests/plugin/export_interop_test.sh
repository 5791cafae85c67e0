#!/usr/bin/env bash
# One export through kpehost.exe and kelpa.dll under Wine, read back by GNU tar on this side: a
# file whose name has blanks, exported through a long temporary folder, comes out as a .tgz that
# holds exactly that file under its bare name, with its bytes and mode, and the temporary archive
# is gone once the export has ended.
set -euo pipefail
bin=${KELPA_BIN:?}
top=${KELPA_SOURCE:?}
. "$top/scripts/wine-env.sh"
wine_prefix_ready

# Under /tmp, so that the paths have the same length wherever the tree is checked out.
work=$(mktemp -d /tmp/kelpa-export-interop.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/source" "$work/out"
# The archive path stays within 259 characters while the command line "cfz" "archive" "name"
# outgrows 255.
temp="$work/temporary folder $(printf 't%.0s' $(seq 120))"
mkdir -p "$temp"
name="monthly report with blanks $(printf 'r%.0s' $(seq 30)).txt"
seq 1 20000 | sed 's/^/row /' >"$work/source/$name"
chmod 644 "$work/source/$name"

win() { winepath -w "$1" 2>/dev/null | tr -d '\r'; }
# cmd sets the temporary folder for kpehost alone; Wine would override it from the registry.
cat >"$work/run.bat" <<BAT
@set TMP=$(win "$temp")
@set TEMP=$(win "$temp")
@"$(win "$bin/kpehost.exe")" --out "$(win "$work/out")" "$(win "$work/source/$name")"
@exit /b %ERRORLEVEL%
BAT
if ! wine cmd /c "$(win "$work/run.bat")" >"$work/kpehost.log" 2>&1; then
  cat "$work/kpehost.log"
  echo "kpehost failed"
  exit 1
fi
tr -d '\r' <"$work/kpehost.log"

archive="$work/out/$name.tgz"
fail() { echo "FAIL: $*"; exit 1; }
[ -f "$archive" ] || fail "no $name.tgz copied out"
gzip -t "$archive" || fail "not a valid gzip stream"
listing=$(tar tzvf "$archive")
echo "$listing"
[ "$(tar tzf "$archive")" = "$name" ] || fail "entries are not exactly the bare file name"
case "$listing" in
  -rw-rw-rw-*|-rw-r--r--*) ;;
  *) fail "the entry is not a regular, writable file: $listing" ;;
esac
tar xzOf "$archive" | cmp - "$work/source/$name" || fail "the entry's bytes differ from the file"
leftovers=$(find "$temp" -name '*.tgz')
[ -z "$leftovers" ] || fail "the temporary archive outlived the export: $leftovers"
echo "PASS"
