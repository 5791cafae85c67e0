#!/usr/bin/env bash
# A whole export through kelpa.dll's ANSI entry points, as kpehost --ansi makes it under Wine; GNU
# tar on this side reads the archive kpehost copied out.
set -euo pipefail
bin=${KELPA_BIN:?}
top=${KELPA_SOURCE:?}
. "$top/scripts/wine-env.sh"
wine_prefix_ready

work=$(mktemp -d /tmp/kelpa-ansi-export.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/out"
name="ansi report.txt"
seq 1 5000 | sed 's/^/line /' >"$work/$name"
win() { winepath -w "$1" 2>/dev/null | tr -d '\r'; }

if ! wine "$bin/kpehost.exe" --ansi --out "$(win "$work/out")" "$(win "$work/$name")" >"$work/log" 2>&1; then
  tr -d '\r' <"$work/log"
  echo "FAIL: kpehost --ansi"
  exit 1
fi
tr -d '\r' <"$work/log"
grep -q '^KPEInitExportFormat: 0, outputPath ".*ansi report.txt.tgz"' <(tr -d '\r' <"$work/log") ||
  { echo "FAIL: the ANSI output path does not name the archive"; exit 1; }
archive="$work/out/$name.tgz"
[ -f "$archive" ] || { echo "FAIL: no archive copied out"; exit 1; }
[ "$(tar tzf "$archive")" = "$name" ] || { echo "FAIL: the archive does not hold exactly the file"; exit 1; }
tar xzOf "$archive" | cmp - "$work/$name" || { echo "FAIL: the entry's bytes differ"; exit 1; }
echo "PASS"
