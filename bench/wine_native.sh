#!/usr/bin/env bash
# kelpa.exe under Wine against the native kelpa, side by side in one run, every command pinned to
# the same cores (CPUS, default 0-3):
#   bench/wine_native.sh [ROUNDS]     (needs build/win32 and build/native)
# Rows and goals: czf --threads=4 of 64 MiB of mixed data, at most 1.3 x native; tf of that
# kelpa .tgz (with its chunk index, four threads), at most 1.3 x native, against the native
# build's ISA-L inflate and, like for like, its zlib inflate (the Windows build inflates with
# zlib); and the start-up, tf of a one-file tar (what Wine's process start costs every command).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
pin="taskset -c ${CPUS:-0-3}"
exe="$top/build/win32/bin/kelpa.exe"
native="$top/build/native/bin/kelpa"
[ -f "$exe" ] || { echo "no $exe (scripts/build.sh win32)" >&2; exit 1; }
[ -x "$native" ] || { echo "no $native (scripts/build.sh native)" >&2; exit 1; }
. "$top/scripts/wine-env.sh"
wine_prefix_ready
data=${BENCH_DATA:-$top/build/bench/wine_native}
mkdir -p "$data"
cd "$data"
size=$((64 << 20))
if [ ! -f mixed.bin ] || [ "$(stat -c %s mixed.bin)" -ne "$size" ]; then
  (tar cf - -C /usr lib share 2>/dev/null || true) | head -c "$size" >mixed.bin
fi
echo tiny >tiny.txt && tar cf tiny.tar tiny.txt
"$native" --threads=4 -czf kelpa.tgz mixed.bin
# One Wine server for all the runs, so that no run pays for starting it, with Wine's services
# started detached (they would hold this script's output open); all stopped at the end.
wineserver -f -p >/dev/null 2>&1 &
server=$!
trap 'wineserver -k 2>/dev/null || true; kill $server 2>/dev/null || true; wait $server 2>/dev/null || true' EXIT
wine_services_started
compare() { python3 "$top/bench/compare.py" --runs "$runs" "$@"; }
compare --goal 1.3 "czf --threads=4, Wine vs native" "$pin wine $exe --threads=4 -czf w.tgz mixed.bin" \
  "$pin $native --threads=4 -czf n.tgz mixed.bin"
compare --goal 1.3 "tf, Wine vs native (ISA-L)" "$pin wine $exe tf kelpa.tgz" "$pin $native tf kelpa.tgz"
compare --goal 1.3 "tf, Wine vs native (zlib)" "$pin wine $exe tf kelpa.tgz" "KELPA_INFLATE=zlib $pin $native tf kelpa.tgz"
compare "start-up: tf tiny.tar, Wine vs native" "$pin wine $exe tf tiny.tar" "$pin $native tf tiny.tar"
