#!/usr/bin/env bash
# The export of a 64 MiB file through kelpa.dll under Wine, on as many threads as the machine
# offers, gives the bytes the native build makes of the same tar stream: the compressed data
# does not depend on the build, the thread count or the word size. Only the header's system byte
# (the zlib build's) may differ. Needs the native tree (build/native, scripts/build.sh native).
set -euo pipefail
bin=${KELPA_BIN:?}
top=${KELPA_SOURCE:?}
native="$top/build/native/bin/kelpa"
[ -x "$native" ] || { echo "FAIL: no native kelpa at $native (scripts/build.sh native)"; exit 1; }
. "$top/scripts/wine-env.sh"
wine_prefix_ready

work=$(mktemp -d /tmp/kelpa-export-bytes.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/temp" "$work/out"
name=big.bin
# Mixed data: programs, libraries and texts, with text runs between them.
(tar cf - -C /usr lib share 2>/dev/null || true) | head -c $((48 << 20)) >"$work/$name"
seq 1 3000000 >>"$work/$name"
truncate -s $((64 << 20)) "$work/$name"
[ "$(stat -c %s "$work/$name")" -eq $((64 << 20)) ] || { echo "FAIL: could not make 64 MiB of data"; exit 1; }

win() { winepath -w "$1" 2>/dev/null | tr -d '\r'; }
# A temporary folder of its own, so that no other export's archive name can meet this one.
cat >"$work/run.bat" <<BAT
@set TMP=$(win "$work/temp")
@set TEMP=$(win "$work/temp")
@"$(win "$bin/kpehost.exe")" --out "$(win "$work/out")" "$(win "$work/$name")"
@exit /b %ERRORLEVEL%
BAT
if ! wine cmd /c "$(win "$work/run.bat")" >"$work/kpehost.log" 2>&1; then
  tr -d '\r' <"$work/kpehost.log"
  echo "FAIL: kpehost"
  exit 1
fi
exported="$work/out/$name.tgz"
[ -f "$exported" ] || { echo "FAIL: no archive copied out"; exit 1; }
gzip -t "$exported" || { echo "FAIL: the export is no valid gzip member"; exit 1; }

# The tar stream inside, compressed by the native build as a bare .gz (the same writer).
gzip -dc "$exported" >"$work/stream.tar"
tar xOf "$work/stream.tar" | cmp -s - "$work/$name" || { echo "FAIL: the export does not hold the file"; exit 1; }
(cd "$work" && "$native" -cGf native.gz stream.tar)
cmp -s <(head -c 9 "$exported") <(head -c 9 "$work/native.gz") || { echo "FAIL: the headers differ"; exit 1; }
cmp -i 10 "$exported" "$work/native.gz" || { echo "FAIL: the compressed bytes differ from the native build's"; exit 1; }
echo "system byte: export $(od -An -tu1 -j9 -N1 "$exported"), native $(od -An -tu1 -j9 -N1 "$work/native.gz")"
echo "PASS ($(stat -c %s "$exported") bytes)"
