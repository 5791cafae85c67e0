# Sourced by the create_*_test.sh scripts: the kelpa tool of this tree, a scratch folder that is
# removed on exit, and checks that report every failure and count them.
set -uo pipefail

kelpa="${KELPA_BIN:?KELPA_BIN names the folder of the kelpa tool}/kelpa"
[ -x "$kelpa" ] || { echo "no kelpa tool at $kelpa" >&2; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kelpa_create.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# check_eq WHAT EXPECTED ACTUAL
check_eq() {
  if [ "$2" != "$3" ]; then
    fail "$1"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed 's/^/    /' >&2
  fi
}

# A peer reads the archive without complaint: exit status 0 and nothing on standard error.
# peer_lists PEER ARCHIVE: prints the names the peer lists.
peer_lists() {
  local peer=$1 archive=$2 err
  err=$(mktemp)
  if ! "$peer" -tf "$archive" 2>"$err"; then fail "$peer cannot list $archive: $(cat "$err")"; fi
  [ -s "$err" ] && fail "$peer complains about $archive: $(cat "$err")"
  rm -f "$err"
}

finish() {
  if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
}
