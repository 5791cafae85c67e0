#!/usr/bin/env bash
# The build's include check (cmake/check_includes.cmake) against small fixtures: every form of an
# include that climbs out of its folder is refused and named, and includes that only look alike
# pass. Arguments: the cmake program, the check script.
set -uo pipefail
cmake=$1
check=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/kelpa-include-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# run LINE: the check over one file holding LINE; prints the check's output, returns its status.
run() {
  mkdir -p "$work/src/engine/archive"
  printf '// a fixture\n%s\nint x;\n' "$1" >"$work/src/engine/archive/a.cpp"
  printf 'engine/archive/a.cpp\n' >"$work/list.txt"
  "$cmake" -DSOURCE_DIR="$work/src" -DLIST="$work/list.txt" -P "$check" 2>&1
}

for line in '#include "../read/read_commands.h"' '#include <../x.h>' '  #  include "a/../../b.h"' \
            '#include "..\\read\\r.h"' '#include ".."'; do
  out=$(run "$line") && fail "accepted: $line"
  grep -qF "engine/archive/a.cpp: $line" <<<"$out" || fail "does not name the line: $line [$out]"
done
for line in '#include "engine/read/read_commands.h"' '#include "a..b.h"' '#include "dir/..x/y.h"' \
            '// #include "../commented.h"' '#include <vector>'; do
  out=$(run "$line") || fail "refused: $line [$out]"
done

[ "$failures" -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
echo "all passed"
