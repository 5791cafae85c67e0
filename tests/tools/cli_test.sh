#!/usr/bin/env bash
# The kelpa tool as a user calls it: every error of the command line with its exact text through
# --buffer, the streaming mode, words handed over as words, exit statuses and the tool's own
# options.
# Arguments: the command that runs the tool (the emulator first on the Windows build).
set -uo pipefail
. "$(dirname "$0")/../support/tool_script.sh"
tool_script_start cli "$@"

# expect_first_line STATUS LINE ARGS...: the first line of the buffered text and the exit status.
expect_first_line() {
  local status=$1 line=$2
  shift 2
  local out rc
  out=$("${kelpa[@]}" --buffer 4096 "$@" | head -n 1)
  "${kelpa[@]}" --buffer 4096 "$@" >/dev/null
  rc=$?
  [ "$out" = "$line" ] || fail "kelpa $*: first line [$out], wanted [$line]"
  [ "$rc" -eq "$status" ] || fail "kelpa $*: exit status $rc, wanted $status"
}

printf 'cq a.tar b\n' >bad.rsp
expect_first_line 25 "KELPA Error(0x8019): Archive File is not specified." --line ""
expect_first_line 25 "KELPA Error(0x8019): Archive File is not specified." c
expect_first_line 25 "KELPA Error(0x8019): no file to archive is specified." c a.tar
expect_first_line 28 "KELPA Error(0x801c): commandline split error" c @missing.rsp
expect_first_line 28 "KELPA Error(0x801c): Invalid Arguments" @bad.rsp
expect_first_line 28 "KELPA Error(0x801c): Invalid Arguments" -z12 a.tgz b
expect_first_line 28 "KELPA Error(0x801c): 'f' follow no directory name" cf
expect_first_line 28 "KELPA Error(0x801c): 'o' follow no directory name" co
expect_first_line 28 "KELPA Error(0x801c): Command not specified." z a.tar b

# The words reach the engine as words: a quote, a blank or a tab inside one stays in it. The
# report's second line shows them joined with single blanks, empty words and words with white
# space quoted; --line passes its text as it stands, split by the command language.
second=$("${kelpa[@]}" --buffer 4096 cq "a b" "" "t	ab" | sed -n 2p)
[ "$second" = "Tar((HWND)0,(LPCSTR)cq \"a b\" \"\" \"t	ab\",,(DWORD)1000)" ] || fail "shown line: [$second]"
second=$("${kelpa[@]}" --buffer 4096 --line 'cq  "a b"' | sed -n 2p)
[ "$second" = 'Tar((HWND)0,(LPCSTR)cq  "a b",,(DWORD)1000)' ] || fail "--line: [$second]"
expect_first_line 13 'KELPA Error(0x800d): can'"'"'t find file [a"b.txt]' cf out.tar 'a"b.txt'
expect_first_line 13 'KELPA Error(0x800d): can'"'"'t find file [two "quoted words"]' cf out.tar 'two "quoted words"'
expect_first_line 13 'KELPA Error(0x800d): can'"'"'t find file [ab.txt]' --line 'cf out.tar a"b.txt'
if [ "$windows" -eq 0 ]; then
  # A name with a quote and a blank packs under that very name (Windows names hold no quote).
  printf 'quoted\n' >'say "a b".txt'
  "${kelpa[@]}" cf quoted.tar 'say "a b".txt' || fail "a name with quotes did not pack"
  [ "$(tar -tf quoted.tar)" = 'say "a b".txt' ] || fail "GNU tar lists [$(tar -tf quoted.tar)]"
  [ "$(tar -xOf quoted.tar 'say "a b".txt')" = quoted ] || fail "the quoted name's data"
fi

# Buffered text is the engine's buffer up to its terminator, byte for byte (no line-end
# translation on Windows); streaming sends the same report to standard error and nothing to
# standard output.
"${kelpa[@]}" --buffer 100000 c >whole.txt
"${kelpa[@]}" --buffer 256 c >cut.txt
[ "$(wc -c <cut.txt)" -eq 255 ] || fail "--buffer 256 gave $(wc -c <cut.txt) bytes"
cmp -s cut.txt <(sed 's/(DWORD)186a0)/(DWORD)100)/' whole.txt | head -c 255) || fail "--buffer 256 is not the start of the whole text"
[ "$(wc -l <whole.txt)" -eq 18 ] || fail "diagnostic and usage are not 18 lines"
! grep -q $'\r' whole.txt || fail "carriage returns in the buffered text"
"${kelpa[@]}" --buffer 1 c >one.txt
[ ! -s one.txt ] || fail "--buffer 1 printed something"
"${kelpa[@]}" --buffer 0 c >zero.txt
[ "$?" -eq 25 ] && [ ! -s zero.txt ] || fail "--buffer 0"

# Streaming: one line on standard error, naming the archive and why it does not open; a
# mistake in the command line adds the pointer to the help. Nothing on standard output.
# expect_stream STATUS TEXT ARGS...: the whole of standard error (line ends from Windows taken
# off) and the exit status.
expect_stream() {
  local status=$1 text=$2 rc
  shift 2
  "${kelpa[@]}" "$@" >stream.out 2>stream.err
  rc=$?
  [ "$rc" -eq "$status" ] || fail "kelpa $*: streaming exit status $rc, wanted $status"
  [ ! -s stream.out ] || fail "kelpa $*: streaming wrote to standard output"
  [ "$(tr -d '\r' <stream.err)" = "$text" ] || fail "kelpa $*: [$(cat stream.err)], wanted [$text]"
}
mkdir adir
printf 'just words\n' >words.txt
printf '\3757zXZ\0\0\4' >a.tar.xz
printf '\050\265\057\375\4\0' >a.tar.zst
expect_stream 25 "kelpa: Archive File is not specified. (0x8019)
Try 'kelpa --help'." c
expect_stream 28 "kelpa: Invalid Arguments (0x801c)
Try 'kelpa --help'." cq a.tar b
expect_stream 24 "kelpa: can't open archive file: missing.tgz: no such file (0x8018)" x missing.tgz
expect_stream 24 "kelpa: can't open archive file: adir: a directory (0x8018)" tf adir
expect_stream 24 "kelpa: can't open archive file: words.txt: not an archive kelpa reads (tar, cpio, ar or RPM, plain or compressed with gzip, bzip2, compress (.Z), xz, lzma, lzip, zstd or lz4) (0x8018)" x words.txt
# Cut short right after their headers: a kind kelpa reads, damaged.
expect_stream 26 "kelpa: archive data damaged or cut short[a.tar.xz] (0x801a)" x a.tar.xz
expect_stream 26 "kelpa: archive data damaged or cut short[a.tar.zst] (0x801a)" l a.tar.zst
printf '7z\274\257\047\034\0\4' >a.7z
expect_stream 24 "kelpa: can't open archive file: a.7z: 7z data, which kelpa does not read (0x8018)" x a.7z
expect_stream 24 "kelpa: can't open archive file: nowhere/a.tar: no such directory (0x8018)" c nowhere/a.tar words.txt
# The buffer keeps the engine's three parts whatever the streaming line says.
[ "$("${kelpa[@]}" --buffer 4096 x missing.tgz | head -n 1)" = "KELPA Error(0x8018): can't open archive file" ] ||
  fail "--buffer lost the engine's own first line"

# The tool's own options and usage errors.
"${kelpa[@]}" --help >help.txt || fail "--help status"
"${kelpa[@]}" -h >h.txt || fail "-h status"
cmp -s help.txt h.txt || fail "-h and --help differ"
grep -q '^usage: kelpa ' help.txt || fail "--help lacks the tool's usage"
! grep -q 'KELPA.DLL' help.txt || fail "--help shows the engine's usage text"
grep -q -- '--display-dialog=0|1 (0)' help.txt || fail "--help shows the wrong default of --display-dialog"
[ "$("${kelpa[@]}" --version | tr -d '\r')" = "kelpa 1.0.0" ] || fail "--version"
for args in "" "--buffer" "--buffer x c" "--buffer 4294967296 c" "--bogus c" "--line" "--line a b" "--"; do
  # shellcheck disable=SC2086
  "${kelpa[@]}" $args >/dev/null 2>usage.err
  rc=$?
  [ "$rc" -eq 2 ] || fail "kelpa $args: exit status $rc, wanted 2"
  grep -q '^kelpa: ' usage.err || fail "kelpa $args: no message"
  grep -q "^Try 'kelpa --help'." usage.err || fail "kelpa $args: no pointer to the help"
done
# After --, a word beginning with -- goes to the engine, which ignores a name without a value:
# the c after it is then a plain word, the archive name.
expect_first_line 25 "KELPA Error(0x8019): no file to archive is specified." -- --no-such-option c

tool_script_end
