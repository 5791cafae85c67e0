#!/usr/bin/env bash
# Installs what is missing, builds every tree and runs every test (the stream tests also under
# ThreadSanitizer). Exits nonzero when any fails.
# The last lines are the ctest summaries of the trees.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

"$top/scripts/setup.sh" || { echo "test.sh: setup failed" >&2; exit 1; }
"$top/scripts/build.sh" native win32 asan || exit 1

. "$top/scripts/wine-env.sh"

xvfb_pid=
wineserver_pid=
cleanup() {
  if [ -n "$wineserver_pid" ]; then
    # Ends the processes of our own prefix (its services among them), then the server itself.
    wineserver -k 2>/dev/null
    kill "$wineserver_pid" 2>/dev/null
    wait "$wineserver_pid" 2>/dev/null
  fi
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
}
trap cleanup EXIT INT TERM

# An X display for the dialog tests, on the first free display number.
display=99
while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done

wine_prefix_ready
# A persistent wineserver makes each Windows test start in well under a second.
wineserver -f -p >/dev/null 2>&1 &
wineserver_pid=$!
wine_services_started

summaries=()
status=0
for tree in native asan win32; do
  echo "== ctest in build/$tree"
  log="build/ctest-$tree.log"
  (cd "build/$tree" && ctest --output-on-failure -j "$(nproc 2>/dev/null || echo 2)") 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  [ "$rc" -eq 0 ] || status=1
  summaries+=("build/$tree: $(grep -E 'tests passed|No tests were found' "$log" | tail -n 1)")
done

# The stream tests once more under ThreadSanitizer: the engine's threads (read-ahead, the
# gzip writer's workers) live there. Only that test program is built in this tree.
echo "== ctest in build/tsan (streams_test)"
log="build/ctest-tsan.log"
if cmake -S . -B build/tsan -DKELPA_TSAN=ON >/dev/null &&
   cmake --build build/tsan -j 8 --target streams_test -- --no-print-directory >build/tsan.log 2>&1; then
  (cd build/tsan && ctest -R '^streams_test$' --output-on-failure) 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
else
  cat build/tsan.log >&2
  echo "building build/tsan failed" | tee "$log"
  rc=1
fi
[ "$rc" -eq 0 ] || status=1
summaries+=("build/tsan: $(grep -E 'tests passed|failed' "$log" | tail -n 1)")

echo
for s in "${summaries[@]}"; do echo "$s"; done
exit $status
