#!/usr/bin/env bash
# Small hostile archives through the kelpa tool: each made here byte by byte
# (hostile/make_hostile.py), extracted below a base, then the exit status, the message and what
# is on disk afterwards, inside the base and outside it.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
kelpa="${KELPA_BIN:?KELPA_BIN names the folder of the kelpa tool}/kelpa"
make_hostile="$here/hostile/make_hostile.py"
work=$(mktemp -d "${TMPDIR:-/tmp}/kelpa-hostile.XXXXXX")
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# What stands below a folder: one line per path with its type, for comparing trees.
tree_of() { (cd "$1" && find . -mindepth 1 -printf '%y %p\n' | LC_ALL=C sort); }

# ---- a NUL inside a name ------------------------------------------------------------------------
# Each case names a path outside the base through 64 components of "..", a NUL and "x"; the system
# would see ".." if the name reached it. The archive is a damaged header (0x8017, status 23), and
# the victim folder beside the base keeps what it had: no new name, its mode and its time.
# case                 what it aims at          what stays inside the base
nul_cases=(
  "nul_pax_file        victim/pwned             -"
  "nul_pax_directory   victim                   -"
  "nul_pax_symlink     victim/pwned             -"
  "nul_hardlink_target victim/secret            f"
  "nul_sparse_name     victim/pwned             -"
  "nul_long_name       victim/pwned             -"
  "nul_cpio_name       victim/pwned             -"
)
for row in "${nul_cases[@]}"; do
  read -r case aim inside <<<"$row"
  rm -rf "$work/out" "$work/victim"
  mkdir -p "$work/out" "$work/victim"
  echo secret >"$work/victim/secret"
  chmod 0755 "$work/victim"
  touch -d '2001-02-03 04:05:06' "$work/victim"
  before=$(stat -c '%a %Y %h' "$work/victim" "$work/victim/secret")
  python3 "$make_hostile" "$case" "$work/a" "$work/$aim" || { fail "$case: the fixture was not made"; continue; }
  "$kelpa" x "$work/a" -o "$work/out" >"$work/stdout" 2>"$work/stderr"
  rc=$?
  [ "$rc" -eq 23 ] || fail "$case: status $rc, wanted 23 ($(cat "$work/stderr"))"
  grep -qF "can't read tar header: $work/a (0x8017)" "$work/stderr" || fail "$case: message [$(cat "$work/stderr")]"
  [ "$(tree_of "$work/victim")" = "f ./secret" ] || fail "$case: the victim folder now holds: $(tree_of "$work/victim")"
  [ "$(stat -c '%a %Y %h' "$work/victim" "$work/victim/secret")" = "$before" ] || fail "$case: the victim folder or its file changed"
  want=""
  [ "$inside" != "-" ] && want="f ./$inside"
  [ "$(tree_of "$work/out")" = "$want" ] || fail "$case: the base holds [$(tree_of "$work/out")], wanted [$want]"
  # Listing reports the same damage and shows no such name.
  "$kelpa" t "$work/a" >"$work/stdout" 2>/dev/null
  [ $? -eq 23 ] || fail "$case: list did not fail as damaged"
  grep -q pwned "$work/stdout" && fail "$case: list shows the cut name"
done

# ---- damaged headers that must not pass as other values -----------------------------------------
python3 "$make_hostile" cpio_blank_field "$work/blank.cpio"
rm -rf "$work/out" && mkdir -p "$work/out"
"$kelpa" x "$work/blank.cpio" -o "$work/out" >/dev/null 2>"$work/stderr"
rc=$?
[ "$rc" -eq 23 ] || fail "cpio field of blanks: status $rc, wanted 23 ($(cat "$work/stderr"))"
[ "$(tree_of "$work/out")" = "f ./a" ] || fail "cpio field of blanks: the base holds [$(tree_of "$work/out")]"

# ---- refused names and data cut short --------------------------------------------------------
# A name refused for safety is passed over, the walk goes on, and the command fails after it with
# a code of its own, naming the entry.
python3 "$make_hostile" unsafe_names "$work/unsafe.tar"
rm -rf "$work/out" "$work/evil" && mkdir -p "$work/out"
"$kelpa" x "$work/unsafe.tar" -o "$work/out" >/dev/null 2>"$work/stderr"
rc=$?
[ "$rc" -eq 34 ] || fail "unsafe name: status $rc, wanted 34"
grep -qF "refused an unsafe name[../evil]" "$work/stderr" || fail "unsafe name: message [$(cat "$work/stderr")]"
[ "$(tree_of "$work/out")" = "f ./good" ] || fail "unsafe name: the base holds [$(tree_of "$work/out")]"
[ -e "$work/evil" ] && fail "unsafe name: ../evil was written"

# A skip over an entry's data that breaks off is damage, whatever kind the entry is.
python3 "$make_hostile" cut_in_directory_data "$work/cut.tar"
rm -rf "$work/out" && mkdir -p "$work/out"
"$kelpa" x "$work/cut.tar" -o "$work/out" >/dev/null 2>"$work/stderr"
rc=$?
[ "$rc" -eq 26 ] || fail "cut inside a directory's data: status $rc, wanted 26 ($(cat "$work/stderr"))"

# ---- time and memory that grow with the input, not faster --------------------------------------
# Reported, never asserted as a speed: the timeout only catches the walk that took minutes.
python3 "$make_hostile" many_globals "$work/globals.tar"
gzip -9 "$work/globals.tar"
start=$(date +%s%N)
timeout 60 "$kelpa" t "$work/globals.tar.gz" >"$work/list" 2>"$work/stderr"
rc=$?
echo "many global attributes: list took $((($(date +%s%N) - start) / 1000000)) ms (status $rc)"
[ "$rc" -eq 0 ] || fail "many global attributes: list status $rc $(head -c 200 "$work/stderr")"
[ "$(wc -l <"$work/list")" -eq 8001 ] || fail "many global attributes: $(wc -l <"$work/list") lines listed"

# Four names 24,000 folders deep, in a .tgz of a few kilobytes; the peak is reported. The bound on
# the address space catches memory that grows with the square of the depth (gigabytes).
python3 "$make_hostile" deep_names "$work/deep.tar"
gzip -9 "$work/deep.tar"
rm -rf "$work/out" && mkdir -p "$work/out"
# A sanitizer build reserves terabytes of address space at its start: it runs without the bound.
# grep reads all of ldd's lines: with -q it would stop at the first match, and ldd, cut off
# mid-write, would fail the pipe (pipefail) now and then on a busy machine.
bound=1000000
ldd "$kelpa" 2>/dev/null | grep 'lib[at]san' >/dev/null && bound=unlimited
(ulimit -v "$bound" && /usr/bin/time -f '%M' -o "$work/peak" "$kelpa" x "$work/deep.tar.gz" -o "$work/out" \
  >/dev/null 2>"$work/stderr")
rc=$?
echo "names 24,000 folders deep: extraction peaked at $(($(tail -n 1 "$work/peak") / 1024)) MiB (status $rc)"
# The system may refuse paths this long (status 19, can't write file); memory is what this checks.
[ "$rc" -eq 0 ] || [ "$rc" -eq 19 ] || fail "deep names: status $rc $(head -c 300 "$work/stderr")"

# extracted_as CASE STATUS REPORT TREE: extracts $work/a in $work/out (the walk never waits: a
# minute at most), then checks the status, the first line of the report ("-": none) and what
# stands in the base, one "type ./path" per entry joined by '|'.
extracted_as() {
  local case=$1 status=$2 report=$3 tree=$4 rc first
  (cd "$work/out" && timeout 60 "$kelpa" x "$work/a" >/dev/null 2>"$work/stderr")
  rc=$?
  [ "$rc" -eq "$status" ] || fail "$case: status $rc, wanted $status ($(head -n 1 "$work/stderr"))"
  first=$(head -n 1 "$work/stderr")
  [ "$report" = - ] && report=""
  [ "$first" = "$report" ] || fail "$case: report [$first], wanted [$report]"
  [ "$(tree_of "$work/out" | tr '\n' '|' | sed 's/|$//')" = "$tree" ] ||
    fail "$case: the base holds [$(tree_of "$work/out" | tr '\n' '|')], wanted [$tree]"
}

# ---- links on extraction ----------------------------------------------------------------------
# Each case: the setup of the base before the extraction, the status, the first line of the
# report ("-": none) and what stands in the base afterwards. Nothing outside the base changes: the
# file a planted link leads to keeps its one name. The walk never waits: a FIFO already there is
# looked at, not opened.
# case            setup      status  report
link_cases=(
  "link_to_symlink  -        0   -"
  "link_to_fifo     fifo     0   -"
  "link_to_planted  planted  0   -"
  "link_refused     -        19  kelpa: can't write file[l] (0x8013)"
)
link_trees=(
  "f ./t|l ./h|l ./l"
  "f ./after|p ./fifo|p ./h"
  "f ./after|l ./fl|l ./h"
  "f ./after"
)
for i in "${!link_cases[@]}"; do
  read -r case setup status report <<<"${link_cases[$i]}"
  rm -rf "$work/out" "$work/outside" && mkdir -p "$work/out" "$work/outside"
  echo outside >"$work/outside/target"
  case $setup in
    fifo) mkfifo "$work/out/fifo" ;;
    planted) ln -s ../outside/target "$work/out/fl" ;;
  esac
  python3 "$make_hostile" "$case" "$work/a" || { fail "$case: the fixture was not made"; continue; }
  extracted_as "$case" "$status" "$report" "${link_trees[$i]}"
  [ "$(stat -c '%h %s' "$work/outside/target")" = "1 8" ] || fail "$case: the file outside changed"
  [ "$(ls "$work/outside")" = target ] || fail "$case: something was made outside"
done
# The second names are the links themselves, and the FIFO's the FIFO.
python3 "$make_hostile" link_to_symlink "$work/a" && rm -rf "$work/out" && mkdir "$work/out" &&
  (cd "$work/out" && "$kelpa" x "$work/a" 2>/dev/null) &&
  { [ "$(stat -c %i "$work/out/h")" = "$(stat -c %i "$work/out/l")" ] && [ "$(readlink "$work/out/h")" = t ]; } ||
  fail "link_to_symlink: h is not a second name of the link"

# ---- folders kept between writes --------------------------------------------------------------
# The writes keep the folders they last walked to; an entry that puts a link (to the folder
# outside), a file or a hard link at a kept folder's name, or a link at a folder above it, must
# not take a later file beneath that name out of the base or into a stale folder: the file lands
# where a walk from the base puts it, the entry that cannot replace a folder is reported, and the
# folder outside stays empty.
# case                       status  report
kept_cases=(
  "kept_link_over_folder       19  kelpa: can't write file[d] (0x8013)"
  "kept_link_between           19  kelpa: can't write file[d] (0x8013)"
  "kept_link_over_parent       19  kelpa: can't write file[a] (0x8013)"
  "kept_link_then_folder       19  kelpa: can't make directory[l/] (0x8013)"
  "kept_file_over_folder       19  kelpa: can't write file[d] (0x8013)"
  "kept_hardlink_over_folder   19  kelpa: can't write file[d] (0x8013)"
  "kept_folder_again           0   -"
)
kept_trees=(
  "d ./d|f ./d/f|f ./d/f0"
  "d ./d|d ./e|f ./d/f|f ./d/f0|f ./e/f1|f ./e/f2"
  "d ./a|d ./a/b|f ./a/b/f|f ./a/b/f0"
  "f ./after|l ./l"
  "d ./d|f ./d/f|f ./d/f0"
  "d ./d|f ./d/f|f ./d/f0"
  "d ./d|f ./d/f|f ./d/f0"
)
for i in "${!kept_cases[@]}"; do
  read -r case status report <<<"${kept_cases[$i]}"
  rm -rf "$work/out" "$work/outside" && mkdir -p "$work/out" "$work/outside"
  python3 "$make_hostile" "$case" "$work/a" "$work/outside" || { fail "$case: the fixture was not made"; continue; }
  extracted_as "$case" "$status" "$report" "${kept_trees[$i]}"
  [ -z "$(ls -A "$work/outside")" ] || fail "$case: written outside: $(ls -A "$work/outside")"
done
# The link a placeholder stood for is made in the end, and leads where the archive said.
python3 "$make_hostile" kept_link_then_folder "$work/a" "$work/outside" && rm -rf "$work/out" && mkdir "$work/out" &&
  (cd "$work/out" && "$kelpa" x "$work/a" 2>/dev/null)
[ "$(readlink "$work/out/l")" = "$work/outside" ] || fail "kept_link_then_folder: l is [$(readlink "$work/out/l")]"

[ "$failures" -eq 0 ] && echo "all passed" && exit 0
echo "$failures failure(s)" >&2
exit 1
