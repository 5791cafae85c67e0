#!/usr/bin/env bash
# scripts/export.sh [FILE] [kpehost options]
#
# Exports FILE through the real kelpa.dll under Wine, the way a report host does (tools/kpehost):
# FILE.tgz appears in the current directory. Without FILE it exports samples/report.txt.
# Installs and builds what is missing first. The options are kpehost's: --ansi, --no-compress,
# --dll PATH (a Windows path). Exits with kpehost's status.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

file="$top/samples/report.txt"
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  file=$1
  shift
fi
[ -f "$file" ] || { echo "export.sh: no such file: $file" >&2; exit 2; }
file=$(cd "$(dirname "$file")" && pwd)/$(basename "$file")

"$top/scripts/setup.sh"
"$top/scripts/build.sh" win32

. "$top/scripts/wine-env.sh"
wine_prefix_ready

winpath() { winepath -w "$1" 2>/dev/null | tr -d '\r'; }
status=0
wine "$top/build/win32/bin/kpehost.exe" "$@" --out "$(winpath "$PWD")" "$(winpath "$file")" |
  tr -d '\r' || status=$?

archive="$PWD/$(basename "$file").tgz"
if [ -f "$archive" ] && [ $status -eq 0 ]; then
  echo
  echo "archive: $archive"
  tar tzvf "$archive"
fi
exit $status
