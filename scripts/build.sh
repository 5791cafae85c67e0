#!/usr/bin/env bash
# Configures and builds the trees: build/native, build/win32 and build/asan (or those named;
# build/tsan, ThreadSanitizer, and build/fuzz only when named).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

trees=("$@")
[ ${#trees[@]} -gt 0 ] || trees=(native win32 asan)
jobs=$(nproc 2>/dev/null || echo 2)

for tree in "${trees[@]}"; do
  case "$tree" in
    native) args=() ;;
    win32)  args=(-DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-i686.cmake") ;;
    asan)   args=(-DKELPA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug) ;;
    tsan)   args=(-DKELPA_TSAN=ON) ;;
    fuzz)   args=(-DKELPA_FUZZ=ON -DKELPA_SANITIZE=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
    *) echo "build.sh: unknown tree $tree" >&2; exit 2 ;;
  esac
  if [ ! -f "build/$tree/CMakeCache.txt" ]; then
    cmake -S . -B "build/$tree" "${args[@]}" >/dev/null
  fi
  cmake --build "build/$tree" -j "$jobs" -- --no-print-directory >/dev/null 2>"build/$tree.log" || {
    cat "build/$tree.log" >&2
    echo "build.sh: building build/$tree failed" >&2
    exit 1
  }
done
