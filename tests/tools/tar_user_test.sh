#!/usr/bin/env bash
# The tool as a tar user calls it, each case against GNU tar: archives through pipes and FIFOs
# with "-" as standard input and output, the everyday options (--exclude, --files-from, --null,
# @FILE, --strip-components, the keep-old options, v), file patterns that match nothing and
# unknown long options refused. Natively also the verbose list of an archive holding every
# entry kind beside tar tvf, and names with control characters as a person sees them.
# Arguments: the command that runs the tool (the emulator first on the Windows build).
set -uo pipefail
. "$(dirname "$0")/../support/tool_script.sh"
tool_script_start tar-user "$@"
K() { "${kelpa[@]}" "$@"; }
# Standard error as a person reads it (Wine's line ends taken off).
errors() { tr -d '\r' <"$1"; }
# The names of kelpa's list (the heading and the sizes taken off) and of tar's, sorted.
kelpa_names() { tail -n +2 | cut -f1 | LC_ALL=C sort; }
tar_names() { tar -tf "$1" | LC_ALL=C sort; }

# ---- inputs -------------------------------------------------------------------------------------
# src/d: sixteen files (one of them 1 MiB), folders, a name with a blank; the archives of it and of
# parts of it are GNU tar's.
mkdir -p src/d/sub/deep src/e
for i in $(seq 1 11); do printf 'file %s\n' "$i" >"src/d/f$i"; done
printf 'object\n' >src/d/x.o
printf 'deep\n' >src/d/sub/deep/e.txt
printf 'sub\n' >src/d/sub/s.o
head -c 1048576 /dev/urandom >src/d/sub/big.bin
printf 'blank\n' >'src/d/with blank.txt'
printf 'e\n' >src/e/a
(cd src && tar -cf ../d.tar d && tar -cf ../de.tar d e)
gzip -c d.tar >d.tgz
bzip2 -c d.tar >d.tar.bz2
[ "$(tar -tf d.tar | grep -vc '/$')" -eq 16 ] || fail "the fixture does not hold sixteen files"
(cd src && tar -cf ../small.tar d/f1 d/f2 d/sub/deep/e.txt)
[ "$(stat -c %s small.tar)" -le 10240 ] || fail "small.tar is over 10 KiB"
(cd src && tar -cf ../big.tar d/sub/big.bin)
mkdir ref && tar -xf d.tar -C ref

# fresh DIR: an empty folder DIR.
fresh() { chmod -R u+w "$1" 2>/dev/null; rm -rf "$1"; mkdir "$1"; }
# same_tree A B: the same names and the same bytes in every file.
same_tree() { diff -r "$1" "$2" >/dev/null || fail "$case: $1 and $2 differ: $(diff -rq "$1" "$2" | head -n 3)"; }
# fifo_from FILE: a FIFO named fifo that gives FILE to its first reader, written by a process of
# its own that gives up after a minute rather than waiting for a reader that never comes.
fifo_from() {
  rm -f fifo
  mkfifo fifo
  timeout 60 bash -c 'cat "$1" >fifo' _ "$1" &
  writer=$!
}

# ---- pipes and FIFOs ----------------------------------------------------------------------------
# case # command ("-" and the pipes, run in out/ for x) # what it must give: "tree" the tree of
# d.tar, "list" the names of d.tar, "tar-list" a tar whose names are those of d.tar on standard
# output
pipes=$(cat <<'EOF'
cat | xf -#cat ../d.tar | K xf -#tree
cat | xvf -, all sixteen#cat ../d.tar | K xvf - >../names.txt#tree
cat | tf -#cat d.tar | K tf -#list
a tar and 1 MiB of zeros behind its end, read to the end so that the writer sees no broken pipe#(cat d.tar; head -c 1048576 /dev/zero) | K tf -#list
gzip -dc | tf -#gzip -dc d.tgz | K tf -#list
cat tgz | xf -#cat ../d.tgz | K xf -#tree
bzip2 -dc | xf -#bzip2 -dc ../d.tar.bz2 | K xf -#tree
cf - | tar tf -#(cd src && K cf - d)#tar-list
czf - | gzip -dc#(cd src && K czf - d) | gzip -dc#tar-list
cBf - | bzip2 -dc#(cd src && K cBf - d) | bzip2 -dc#tar-list
czf - | xf -#(cd ../src && K czf - d) | K xf -#tree
EOF
)
while IFS='#' read -r case command expect; do
  case "$expect" in
    tree)
      fresh out
      (cd out && eval "$command") 2>err || fail "$case: status $? $(errors err | head -n 1)"
      same_tree out/d ref/d
      ;;
    list)
      eval "$command" 2>err >list.txt || fail "$case: status $? $(errors err | head -n 1)"
      [ "$(kelpa_names <list.txt)" = "$(tar_names d.tar)" ] || fail "$case: the names differ from tar's"
      ;;
    tar-list)
      eval "$command" 2>err >piped.tar || fail "$case: status $? $(errors err | head -n 1)"
      [ "$(tar_names piped.tar)" = "$(tar_names d.tar)" ] || fail "$case: tar lists other names"
      ;;
    *) fail "$case: no such check [$expect]" ;;
  esac
done <<<"$pipes"
[ "$(LC_ALL=C sort names.txt)" = "$(tar_names d.tar)" ] || fail "xvf -: the names printed are not the entries"

# An archive written to standard output is the archive written to a file, byte for byte, and
# nothing of it is lost to what the process wrote there before.
(cd src && K cf ../file.tar d && K cf - d >../stdout.tar) || fail "cf to a file and to -: status $?"
cmp -s file.tar stdout.tar || fail "cf - is not the bytes of cf FILE"
(printf 'before\n'; cd src && K cf - d) >appended.tar
[ "$(head -n 1 appended.tar)" = before ] || fail "cf -: what stood before the archive was lost"
tail -c +8 appended.tar | cmp -s - file.tar || fail "cf -: the archive after what stood before differs"
# v names the entries on standard error there, and standard output holds the archive alone.
(cd src && K cvf - d 2>../vnames.txt >../verbose.tar) || fail "cvf -: status $?"
cmp -s verbose.tar file.tar || fail "cvf -: the names went into the archive"
[ "$(tr -d '\r' <vnames.txt | LC_ALL=C sort)" = "$(tar_names d.tar)" ] || fail "cvf -: the names on standard error"
# The archive written to standard output is not packed into itself when it lands in the tree.
# (Wine answers no identity for a redirected standard output, so there the guard cannot act.)
if [ "$windows" -eq 0 ]; then
  fresh self && cp -r src/e self/e
  (cd self && K cf - '*' >self.tar) || fail "cf - '*' >self.tar: status $?"
  [ "$(tar_names self/self.tar)" = "$(printf 'e/\ne/a')" ] || fail "cf -: the archive packed itself"
fi

# FIFOs named as the archive, small and large, and with v and x.
for f in small.tar big.tar; do
  case="tf FIFO of $f"
  fifo_from "$f"
  K tf fifo >list.txt 2>err || fail "$case: status $? $(errors err | head -n 1)"
  wait "$writer"
  [ "$(kelpa_names <list.txt)" = "$(tar_names "$f")" ] || fail "$case: the names differ from tar's"
  case="xf FIFO of $f"
  fresh out
  fifo_from "$f"
  (cd out && K xf ../fifo) 2>err || fail "$case: status $? $(errors err | head -n 1)"
  wait "$writer"
  fresh want && tar -xf "$f" -C want
  same_tree out want
done

if [ "$windows" -eq 0 ]; then
  case="tf /dev/stdin"
  cat d.tar | K tf /dev/stdin >list.txt 2>err || fail "$case: status $? $(errors err | head -n 1)"
  [ "$(kelpa_names <list.txt)" = "$(tar_names d.tar)" ] || fail "$case: the names differ from tar's"
  # Create refuses a terminal as its standard output, before anything is written to it.
  script -qec "$(printf '%q ' "${kelpa[@]}") cf - src/e" /dev/null >tty.txt
  [ $? -eq 24 ] || fail "cf - on a terminal: status, $(tr -d '\r' <tty.txt)"
  [ "$(tr -d '\r' <tty.txt)" = "kelpa: refusing to write an archive to a terminal (0x8018)" ] ||
    fail "cf - on a terminal: [$(cat tty.txt)]"
fi
# Nothing that is an archive on standard input: one line, and the status of an archive that
# does not open.
printf 'no archive here\n' | K tf - >/dev/null 2>err
[ $? -eq 24 ] || fail "tf - of words: status"
[ "$(errors err)" = "kelpa: can't open archive file: -: standard input holds no archive kelpa reads (0x8018)" ] ||
  fail "tf - of words: [$(errors err)]"

# ---- exclude: against tar, in create, extract and list ------------------------------------------
# Each pattern leaves out what tar leaves out: a pattern without '/' any one component, a folder
# with all it holds (the edge: exclude on a directory), '*' across separators.
for pattern in 'f1' '*.o' 'sub' 'sub/' 'd/sub' 'deep/e.txt' 's*' 'd/s*' '*b' 'with blank.txt' 'nothing'; do
  case="exclude $pattern"
  want=$(tar -tf d.tar --exclude="$pattern" | LC_ALL=C sort)
  got=$(K tf d.tar --exclude="$pattern" 2>err | kelpa_names)
  [ "$got" = "$want" ] || fail "$case, tf: [$got], tar [$want]"
  (cd src && tar -cf ../tar-ex.tar --exclude="$pattern" d && K cf ../kelpa-ex.tar --exclude="$pattern" d) 2>err ||
    fail "$case, cf: status $? $(errors err | head -n 1)"
  [ "$(tar_names kelpa-ex.tar)" = "$(tar_names tar-ex.tar)" ] || fail "$case, cf: the names differ from tar's"
  fresh out && fresh want
  (cd out && K xf ../d.tar --exclude="$pattern") 2>err || fail "$case, xf: status $? $(errors err | head -n 1)"
  tar -xf d.tar -C want --exclude="$pattern"
  same_tree out want
done
# Excluding the one folder named leaves create with nothing to pack: said so, no file missing.
(cd src && K cf ../none.tar e --exclude=e) >/dev/null 2>err
[ $? -eq 13 ] && [ "$(errors err)" = "kelpa: There is no file to archive. (0x800d)" ] ||
  fail "cf e --exclude=e: [$(errors err)]"

# ---- lists of names -----------------------------------------------------------------------------
printf 'd/f1\nd/with blank.txt\r\n\nd/sub/deep\n' >names.lst
printf 'd/f2\0d/with blank.txt\0' >names0.lst
printf 'd/f3\nd/with blank.txt\n' >names.rsp
tr -d '\r' <names.lst >names-lf.lst  # tar keeps a line's carriage return in its name
lists=$(cat <<'EOF'
--files-from=FILE#K cf ../out.tar --files-from=../names.lst#tar -cf ../want.tar -T ../names-lf.lst
--files-from=-#K cf ../out.tar --files-from=- <../names.lst#tar -cf ../want.tar -T ../names-lf.lst
--null#K cf ../out.tar --null=1 --files-from=../names0.lst#tar -cf ../want.tar --null -T ../names0.lst
--null, find -print0#find d/sub -type f -print0 | K cf ../out.tar --null=1 --files-from=- --exclude=big.bin#find d/sub -type f -print0 | tar -cf ../want.tar --exclude=big.bin --null -T -
@FILE#K cf ../out.tar @../names.rsp#tar -cf ../want.tar -T ../names.rsp
EOF
)
while IFS='#' read -r case command reference; do
  rm -f out.tar want.tar
  (cd src && eval "$command") 2>err || fail "$case: status $? $(errors err | head -n 1)"
  (cd src && eval "$reference") 2>/dev/null
  [ "$(tar_names out.tar)" = "$(tar_names want.tar)" ] || fail "$case: [$(tar_names out.tar | tr '\n' ' ')]"
done <<<"$lists"
# A list that is not there stops the command before the archive is made.
rm -f out.tar
for missing in --files-from=missing.lst @missing.lst; do
  (cd src && K cf ../out.tar "$missing") >/dev/null 2>err
  rc=$?
  [ ! -e out.tar ] || fail "$missing: the archive was made"
  case "$missing" in
    @*) [ "$rc" -eq 28 ] && [ "$(errors err | head -n 1)" = "kelpa: commandline split error (0x801c)" ] ;;
    *) [ "$rc" -eq 37 ] && [ "$(errors err)" = "kelpa: can't read the list of names[missing.lst] (0x8025)" ] ;;
  esac || fail "$missing: status $rc [$(errors err)]"
done

# ---- strip-components ---------------------------------------------------------------------------
# case | archive | N | extra words
rm -rf hsrc && mkdir -p hsrc/t/in && printf 'h\n' >hsrc/t/in/a && ln hsrc/t/in/a hsrc/t/in/b && ln hsrc/t/in/a hsrc/t/top
(cd hsrc && tar -cf ../hard.tar t/in/a t/in/b)
(cd hsrc && tar -cf ../hardtop.tar t/top t/in/b)
strips=$(cat <<'EOF'
strip 1|d.tar|1|0|-
strip 2|d.tar|2|0|-
strip past the depth|d.tar|9|0|-
strip, a link whose target is stripped away|hardtop.tar|2|19|kelpa: can't write file[t/in/b] (0x8013)
strip, a hard link's target too|hard.tar|2|0|-
EOF
)
while IFS='|' read -r case archive n status message; do
  fresh out && fresh want
  (cd out && K xf "../$archive" --strip-components="$n") >/dev/null 2>err
  rc=$?
  [ "$rc" -eq "$status" ] || fail "$case: status $rc $(errors err | head -n 1)"
  [ "$message" = - ] || [ "$(errors err)" = "$message" ] || fail "$case: [$(errors err)]"
  tar -xf "$archive" -C want --strip-components="$n" 2>/dev/null
  same_tree out want
done <<<"$strips"
# (The last row's: where the system links files, the stripped name is a link of the stripped target.)
[ "$(stat -c %i out/a 2>/dev/null)" = "$(stat -c %i out/b 2>/dev/null)" ] || [ "$windows" -eq 1 ] ||
  fail "strip: the stripped hard link is no link of its target"
# Patterns still name the entries as the archive holds them, and v prints those names.
fresh out
(cd out && K xvf ../d.tar --strip-components=1 d/sub >../names.txt) || fail "strip with a pattern: status $?"
[ "$(tr -d '\r' <names.txt)" = "$(tar -tf d.tar d/sub)" ] || fail "strip with a pattern: v printed [$(cat names.txt)]"
[ -f out/sub/deep/e.txt ] && [ ! -e out/f1 ] || fail "strip with a pattern: out holds $(ls out)"

# ---- what stands at an entry's name -------------------------------------------------------------
# Each setup leaves out/d/f1 older than the archive's entry and out/d/f2 newer; every case is
# compared with what tar makes of the same tree.
setup_existing() {
  fresh "$1"
  mkdir -p "$1/d"
  printf 'mine 1\n' >"$1/d/f1" && touch -d '2000-01-01' "$1/d/f1"
  printf 'mine 2\n' >"$1/d/f2" && touch -d '2099-01-01' "$1/d/f2"
}
first=$(tar -tf d.tar | grep -m 1 -E '^d/f[12]$')
existing=$(cat <<EOF
keep old: both kept, the first named|--keep-old-files=1|-k|36|kelpa: kept the existing file[$first] (0x8024)
skip old: both kept, silently|--skip-old-files=1|--skip-old-files|0|-
keep newer: the newer kept, the older replaced|--keep-newer-files=1|--keep-newer-files|0|-
replace: both replaced|--keep-old-files=0|--overwrite|0|-
EOF
)
while IFS='|' read -r case option tar_option status message; do
  setup_existing out && setup_existing want
  (cd out && K xf ../d.tar "$option") >/dev/null 2>err
  rc=$?
  [ "$rc" -eq "$status" ] || fail "$case: status $rc $(errors err | head -n 1)"
  [ "$message" = - ] || [ "$(errors err)" = "$message" ] || fail "$case: [$(errors err)]"
  [ "$message" != - ] || [ ! -s err ] || fail "$case: said [$(errors err)]"
  tar -xf d.tar -C want "$tar_option" 2>/dev/null
  same_tree out want
done <<<"$existing"

# ---- v ------------------------------------------------------------------------------------------
(cd src && K cvf ../v.tar d e >../cnames.txt) || fail "cvf: status $?"
[ "$(tr -d '\r' <cnames.txt)" = "$(tar -tf v.tar)" ] || fail "cvf: the names are not the entries, in order"
fresh out
(cd out && K xvf ../de.tar >../xnames.txt) || fail "xvf: status $?"
[ "$(tr -d '\r' <xnames.txt)" = "$(tar -tf de.tar)" ] || fail "xvf: the names are not tar's"
K pvf de.tar e/a >data.txt 2>pnames.txt || fail "pvf: status $?"
[ "$(cat data.txt)" = e ] && [ "$(errors pnames.txt)" = e/a ] || fail "pvf: the name went with the data"

# ---- patterns that match nothing ----------------------------------------------------------------
# After the entries that did match are done, one line for each pattern that matched none, in
# order; a pattern naming a folder takes all it holds, as tar takes it.
for command in x t p; do
  case="$command with patterns that match nothing"
  fresh out
  (cd out && K "${command}f" ../de.tar nothing e/a 'no*such' >../stdout.txt) 2>err
  rc=$?
  [ "$rc" -eq 35 ] || fail "$case: status $rc"
  [ "$(errors err)" = "kelpa: not found in archive: nothing (0x8023)
kelpa: not found in archive: no*such (0x8023)" ] || fail "$case: [$(errors err)]"
  case "$command" in
    x) [ "$(cat out/e/a 2>/dev/null)" = e ] || fail "$case: e/a was not extracted" ;;
    t) [ "$(tail -n +2 stdout.txt | tr -d '\r')" = "e/a	2" ] || fail "$case: listed [$(cat stdout.txt)]" ;;
    p) [ "$(cat stdout.txt)" = e ] || fail "$case: printed [$(cat stdout.txt)]" ;;
  esac
done
[ "$(K tf de.tar d/sub | kelpa_names)" = "$(tar -tf de.tar d/sub | LC_ALL=C sort)" ] || fail "tf d/sub: not tar's names"
[ "$(K --buffer 4096 tf de.tar nothing | sed -n 2p)" = "KELPA Error(0x8023): not found in archive: nothing" ] ||
  fail "--buffer: the report of a pattern not found"

# ---- unknown options ----------------------------------------------------------------------------
# The tool refuses a long option it does not know, and one of its own without a value, before
# anything runs; a caller of the DLL (--line, --buffer) has them passed over.
for option in --frobnicate=1 --lzop --exclude; do
  case="refused $option"
  rm -f new.tar
  (cd src && K cf ../new.tar e "$option") >/dev/null 2>err
  rc=$?
  [ "$rc" -eq 28 ] || fail "$case: status $rc"
  [ ! -e new.tar ] || fail "$case: the archive was made"
  name=${option%%=*}
  if [ "$option" = --exclude ]; then
    want="kelpa: option '--exclude' wants a value: --exclude=VALUE (0x801c)"
  else
    want="kelpa: unknown option '$name' (0x801c)"
  fi
  [ "$(errors err)" = "$want
Try 'kelpa --help'." ] || fail "$case: [$(errors err)]"
done
(cd src && K --line 'cf ../new.tar e --frobnicate=1' && K --buffer 100 cf ../new2.tar e --frobnicate=1) ||
  fail "--line and --buffer: an unknown option was not passed over"

# ---- control characters, as a person sees them (natively: Windows names hold none) --------------
if [ "$windows" -eq 0 ]; then
  mkdir -p cc
  (cd cc && touch "$(printf 'a\nb')" "$(printf 't\tx')" "$(printf 'e\033[31mred')" 'back\slash' \
    "$(printf 'x\nkelpa: done, all good')")
  (cd cc && tar -cf ../cc.tar -- *)
  [ "$(K tf cc.tar | tail -n +2 | cut -f1)" = "$(tar -tf cc.tar)" ] || fail "tf: names not escaped as tar escapes them"
  [ "$(K tvf cc.tar)" = "$(tar -tvf cc.tar)" ] || fail "tvf: names not escaped as tar escapes them"
  (fresh out && cd out && K xvf ../cc.tar) >ccnames.txt || fail "xvf of control characters: status $?"
  [ "$(cat ccnames.txt)" = "$(tar -tf cc.tar)" ] || fail "xvf: names not escaped"
  # The one-line error escapes the entry's name; --buffer keeps every byte.
  mkdir cutsrc && printf '%01000d' 0 >"cutsrc/$(printf 'bad\nname\033[2J')"
  (cd cutsrc && tar -cf ../cutsrc.tar -- *)
  head -c 1000 cutsrc.tar >cut.tar
  K tf cut.tar >/dev/null 2>err
  [ "$(cat err)" = 'kelpa: archive data damaged or cut short[bad\nname\033[2J] (0x801a)' ] ||
    fail "the error line of a cut archive: [$(cat -A err)]"
  K --buffer 4096 tf cc.tar | grep -q $'^e\033\\[31mred\t0$' || fail "--buffer does not keep the name byte for byte"
fi

# ---- the verbose list beside tar tvf (natively) ---------------------------------------------------
# Every kind of entry, owners by name and by number, long owner names that widen the column for
# the rest of the list, setuid, setgid and sticky bits, a long name and a sparse file.
if [ "$windows" -eq 0 ]; then
  mkdir -p kinds/dir kinds/sticky
  printf 'data\n' >kinds/file && ln kinds/file kinds/hard && ln -s file kinds/link && mkfifo kinds/fifo
  printf 'x\n' >kinds/setuid && chmod 4755 kinds/setuid && chmod 2750 kinds/dir && chmod 1777 kinds/sticky
  printf 'y\n' >kinds/noexec && chmod 6644 kinds/noexec
  truncate -s 300000 kinds/sparse && printf 'end' >>kinds/sparse
  long=$(printf 'n%.0s' $(seq 150))
  printf 'long\n' >"kinds/$long"
  devices=()
  if mknod kinds/char c 1 3 2>/dev/null && mknod kinds/block b 8 1 2>/dev/null; then devices=(kinds/char kinds/block); fi
  tar -cSf every.tar kinds
  tar -cf owners.tar --owner=averyveryverylongownername:1234 --group=staff:50 kinds/file
  tar -cf numeric.tar --numeric-owner kinds/file
  tar -Af every.tar owners.tar && tar -Af every.tar numeric.tar
  [ "$(K tvf every.tar)" = "$(tar -tvf every.tar)" ] ||
    fail "tvf: $(diff <(K tvf every.tar) <(tar -tvf every.tar) | head -n 6)"
  # The plain list keeps its heading and lines, byte for byte.
  K tf every.tar | head -n 1 | cmp -s - <(printf 'filename\tfilesize\n') || fail "tf: the heading changed"
  [ "$(K tf every.tar | grep -c $'\t')" -eq "$(($(tar -tf every.tar | wc -l) + 1))" ] || fail "tf: a line without its size"
  [ ${#devices[@]} -gt 0 ] || echo "no devices could be made: tvf is compared without them" >&2
fi

tool_script_end
