#!/usr/bin/env bash
# kelpa.exe under Wine on 4 cores: creating a .tgz of 64 MiB of mixed data with --threads=4
# against --threads=1, both pinned to the same cores (taskset; CPUS, default 0-3), one run of each
# per round, medians compared. Target: --threads=4 <= 0.4 x --threads=1. The two archives must be
# the same bytes.
# Usage: bench/create_wine.sh [ROUNDS]   (needs build/win32: scripts/build.sh win32)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
cpus=${CPUS:-0-3}
exe="$top/build/win32/bin/kelpa.exe"
[ -f "$exe" ] || { echo "no $exe (scripts/build.sh win32)" >&2; exit 1; }
. "$top/scripts/wine-env.sh"
wine_prefix_ready
data=${BENCH_DATA:-$top/build/bench-create-wine}
mkdir -p "$data"
cd "$data"
size=$((64 << 20))
if [ ! -f mixed.bin ] || [ "$(stat -c %s mixed.bin)" -ne "$size" ]; then
  (tar cf - -C /usr lib share 2>/dev/null || true) | head -c "$size" > mixed.bin
fi
# One Wine server for all the runs, so that no run pays for starting it, with Wine's services
# started detached (they would hold this script's output open); all stopped at the end.
wineserver -f -p >/dev/null 2>&1 &
server=$!
trap 'wineserver -k 2>/dev/null || true; kill $server 2>/dev/null || true; wait $server 2>/dev/null || true' EXIT
wine_services_started
status=0
python3 - "$runs" "$cpus" "$exe" <<'PY' || status=1
import statistics, subprocess, sys, time
runs, cpus, exe = int(sys.argv[1]), sys.argv[2], sys.argv[3]
times = {1: [], 4: []}
for round in range(runs + 1):
    for threads in (1, 4):
        start = time.monotonic()
        subprocess.run(["taskset", "-c", cpus, "wine", exe, "cfz", f"t{threads}.tgz", "mixed.bin",
                        f"--threads={threads}"], check=True, stdout=subprocess.DEVNULL)
        if round > 0:
            times[threads].append(time.monotonic() - start)
one, four = statistics.median(times[1]), statistics.median(times[4])
ratio = four / one
print(f"kelpa.exe cfz 64 MiB on cores {cpus}: --threads=1 {one:.3f} s, --threads=4 {four:.3f} s, "
      f"ratio {ratio:.3f} (target <= 0.4) {'PASS' if ratio <= 0.4 else 'FAIL'}")
sys.exit(0 if ratio <= 0.4 else 1)
PY
cmp -s t1.tgz t4.tgz || { echo "bench: --threads=1 and --threads=4 give different bytes" >&2; exit 1; }
exit $status
