#!/usr/bin/env bash
# Extraction against what already stands on disk, through the kelpa tool: links in the
# destination are never written through, entries that cannot be created are reported after the
# walk, and the modes extracted files get. Every case makes its own input; each row of the table
# gives the exit status, the first line of the report and what must be on disk afterwards.
# Arguments: the command that runs the tool (the emulator first on the Windows build).
set -uo pipefail
. "$(dirname "$0")/../../support/tool_script.sh"
tool_script_start disk "$@"

# ---- inputs -------------------------------------------------------------------------------------
# src holds what the archives are made of; a link, flink and hl are plain files there, so the
# archives hold plain entries of those names.
mkdir -p src/link src/sub
printf 'a\n' >src/a
printf 'new\n' >src/flink
printf 'new\n' >src/hl
printf 'inside\n' >src/link/file
printf 'z\n' >src/z
printf 'one\n' >src/ro && chmod 444 src/ro
long=$(printf 'n%.0s' $(seq 300))
(cd src && tar -cf ../final.tar a flink hl z)
(cd src && printf 'a\nflink\nhl\nz\n' | cpio --quiet -o -H newc >../final.cpio)
(cd src && tar -cf ../through.tar a link/file z)
(cd src && printf 'a\nlink/file\nz\n' | cpio --quiet -o -H newc >../through.cpio)
(cd src && tar -cf ../deep.tar --transform 's|^link/file$|link/sub/deeper/file|' a link/file z)
(cd src && tar -cf ../dirlink.tar link z)  # link/ and link/file
(cd src && tar -cf ../ro.tar ro)
printf 'two\n' >src/ro2 && chmod 444 src/ro2
(cd src && tar -cf ../ro2.tar --transform 's|^ro2$|ro|' ro2)
(cd src && tar -cf ../inway.tar a --transform 's|^flink$|d|;s|^hl$|f/x|' flink hl z)
(cd src && tar -cf ../long.tar --transform "s|^flink\$|$long|" a flink z)
(cd src && tar -cf ../dirs.tar sub z)

# ---- setups -------------------------------------------------------------------------------------
# Each makes a fresh out/ (the destination) and outside/ (what no entry may touch).
fresh() {
  chmod -R u+w out outside 2>/dev/null
  rm -rf out outside real
  mkdir out outside
  printf 'old\n' >outside/target
}
setup_plain() { fresh; }
setup_file_links() {
  fresh
  ln -s ../outside/target out/flink
  ln outside/target out/hl
}
setup_dir_link() {
  fresh
  ln -s ../outside out/link
}
setup_base_link() {
  fresh
  mkdir real
  rm -rf out
  ln -s real out
}
setup_in_the_way() {
  fresh
  mkdir -p out/d/keep
  printf 'file\n' >out/f
}
setup_existing_dir() {
  fresh
  mkdir -p out/sub
}

# ---- checks -------------------------------------------------------------------------------------
has() { [ -f "$1" ] && [ ! -L "$1" ] && [ "$(cat "$1")" = "$2" ] || fail "$case: $1 is not a file holding [$2]"; }
outside_untouched() {
  [ "$(cat outside/target)" = old ] || fail "$case: the file outside was changed"
  [ "$(ls outside)" = target ] || fail "$case: something was made outside: $(ls outside | tr '\n' ' ')"
}
check_file_links() {
  outside_untouched
  has out/a a; has out/flink new; has out/hl new; has out/z z
}
check_dir_link() {
  outside_untouched
  has out/a a; has out/z z
  [ -L out/link ] || fail "$case: the link itself was removed"
}
check_dirlink() {
  outside_untouched
  has out/z z
}
check_base_link() { has real/a a; has real/link/file inside; has real/z z; }
check_in_the_way() {
  [ -d out/d/keep ] || fail "$case: the directory in the way was removed"
  has out/f file; has out/a a; has out/z z
}
check_long() { has out/a a; has out/z z; }
check_existing_dir() { [ -d out/sub ] || fail "$case: no directory sub"; has out/z z; }

# ---- the table ----------------------------------------------------------------------------------
# case | archive | setup | into (out: from inside it; o: with o 'out\') | status | first line of the report ("-": none) | check
w=19
cases=$(cat <<EOF
final link, tar|final.tar|setup_file_links|out|0|-|check_file_links
final link, cpio|final.cpio|setup_file_links|out|0|-|check_file_links
directory link, tar|through.tar|setup_dir_link|out|$w|kelpa: can't write through a link[link/file] (0x8013)|check_dir_link
directory link, cpio|through.cpio|setup_dir_link|out|$w|kelpa: can't write through a link[link/file] (0x8013)|check_dir_link
directories made below a link|deep.tar|setup_dir_link|out|$w|kelpa: can't write through a link[link/sub/deeper/file] (0x8013)|check_dir_link
directory entry on a link|dirlink.tar|setup_dir_link|out|$w|kelpa: can't write through a link[link/] (0x8013)|check_dirlink
the base is a link|through.tar|setup_base_link|o|0|-|check_base_link
a directory or a file in the way|inway.tar|setup_in_the_way|out|$w|kelpa: can't write file[d] (0x8013)|check_in_the_way
a name too long|long.tar|setup_plain|out|$w|kelpa: can't write file[$long] (0x8013)|check_long
a directory that exists|dirs.tar|setup_existing_dir|out|0|-|check_existing_dir
EOF
)
while IFS='|' read -r case archive setup into status message check; do
  "$setup"
  if [ "$into" = o ]; then
    "${kelpa[@]}" xo 'out\' "$archive" >/dev/null 2>err
  else
    (cd out && "${kelpa[@]}" x "../$archive" >/dev/null 2>../err)
  fi
  rc=$?
  [ "$rc" -eq "$status" ] || fail "$case: status $rc, wanted $status"
  first=$(head -n 1 err)
  if [ "$message" = - ]; then
    [ -z "$first" ] || fail "$case: reported [$first]"
  else
    [ "$first" = "$message" ] || fail "$case: [$first], wanted [$message]"
  fi
  "$check"
done <<<"$cases"

# Names in UTF-8 (--utf8=1) take the wide calls on Windows, with the same rules.
case="UTF-8 names, links on disk"
fresh
printf 'new\n' >'src/ä.txt' && mkdir -p src/dir && printf 'in\n' >'src/dir/é'
(cd src && tar -cf ../utf8.tar 'ä.txt' 'dir/é')
ln -s ../outside/target 'out/ä.txt'
ln -s ../outside out/dir
(cd out && "${kelpa[@]}" x --utf8=1 ../utf8.tar >/dev/null 2>../err)
rc=$?
[ "$rc" -eq 19 ] || fail "$case: status $rc, wanted 19"
[ "$(head -n 1 err)" = "kelpa: can't write through a link[dir/é] (0x8013)" ] || fail "$case: [$(head -n 1 err)]"
has 'out/ä.txt' new
outside_untouched

# Hard links: the name is replaced, never what a link there leads to; the target and the name
# are reached by the same rules. (Wine shows no link to a file as a link, so only a name of
# its own is replaced there.)
case="hard links over links on disk"
fresh
rm -rf hsrc && mkdir -p hsrc/link && printf 'data\n' >hsrc/a && ln hsrc/a hsrc/hl && ln hsrc/a hsrc/link/h
(cd hsrc && tar -cf ../hard.tar a hl link/h)
ln -s ../outside/target out/hl
ln -s ../outside out/link
(cd out && "${kelpa[@]}" x ../hard.tar >/dev/null 2>../err)
rc=$?
[ "$rc" -eq 19 ] || fail "$case: status $rc, wanted 19"
[ "$(head -n 1 err)" = "kelpa: can't write through a link[link/h] (0x8013)" ] || fail "$case: [$(head -n 1 err)]"
has out/a data; has out/hl data
outside_untouched
[ -L out/link ] || fail "$case: the link itself was removed"

# A hard link whose target is a link on disk to a file outside: the outside file never gains a
# name inside. Natively the new name is a second name of the link itself; Windows, where Wine
# shows a link to a file as that file, refuses the entry after the walk.
case="a hard link to a link on disk"
fresh
rm -rf hsrc && mkdir hsrc && printf 'data\n' >hsrc/fl && ln hsrc/fl hsrc/h
(cd hsrc && tar -cf ../to-link.tar fl h && tar --delete -f ../to-link.tar fl)
ln -s ../outside/target out/fl
(cd out && "${kelpa[@]}" x ../to-link.tar >/dev/null 2>../err)
rc=$?
if [ "$windows" -eq 1 ]; then
  [ "$rc" -eq 19 ] || fail "$case: status $rc, wanted 19"
  [ "$(head -n 1 err)" = "kelpa: can't write file[h] (0x8013)" ] || fail "$case: [$(head -n 1 err)]"
  [ -e out/h ] && fail "$case: h was made"
else
  [ "$rc" -eq 0 ] || fail "$case: status $rc $(head -n 1 err)"
  [ -L out/h ] && [ "$(readlink out/h)" = ../outside/target ] || fail "$case: h is not a second name of the link"
fi
[ "$(stat -c %h outside/target)" = 1 ] || fail "$case: the file outside has $(stat -c %h outside/target) names"
outside_untouched

# UTF-8 names (--utf8=1) for hard links and folder times, over a link on disk.
case="UTF-8 hard link and folder"
fresh
rm -rf usrc && mkdir -p 'usrc/dé' && printf 'data\n' >'usrc/ä' && ln 'usrc/ä' 'usrc/ö'
touch -d '2001-02-03 04:05:06 UTC' 'usrc/dé'
(cd usrc && tar -cf ../utf8-hard.tar 'ä' 'ö' 'dé')
ln -s ../outside/target 'out/ö'
(cd out && "${kelpa[@]}" x --utf8=1 ../utf8-hard.tar >/dev/null 2>../err) || fail "$case: status $? $(head -n 1 err)"
has 'out/ä' data; has 'out/ö' data
[ "$(ls out | LC_ALL=C sort | tr '\n' ' ')" = "$(printf 'dé ä ö ')" ] || fail "$case: out holds $(ls out | tr '\n' ' ')"
[ "$(stat -c %Y 'out/dé' 2>/dev/null)" = 981173106 ] || fail "$case: the folder's time is $(stat -c %Y 'out/dé' 2>/dev/null)"
outside_untouched

# A read-only file from an earlier extraction is replaced, not kept.
case="re-extracting over a read-only file"
fresh
(cd out && "${kelpa[@]}" x ../ro.tar && "${kelpa[@]}" x ../ro2.tar) 2>err || fail "$case: status $? $(head -n 1 err)"
has out/ro two
[ -w out/ro ] && [ "$(id -u)" -ne 0 ] && fail "$case: the file is writable"

# ---- a destination that cannot be written -------------------------------------------------------
# The superuser writes anywhere; the case runs as nobody then (natively), or not at all.
as_user=()
if [ "$(id -u)" -ne 0 ]; then
  as_user=(env)
elif [ "$windows" -eq 0 ] && command -v setpriv >/dev/null; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
if [ ${#as_user[@]} -gt 0 ]; then
  case="a read-only destination"
  fresh
  chmod 755 "$work"
  chmod 555 out
  (cd out && "${as_user[@]}" "${kelpa[@]}" x ../final.tar >/dev/null 2>../err)
  rc=$?
  [ "$rc" -eq 19 ] || fail "$case: status $rc, wanted 19"
  [ "$(head -n 1 err)" = "kelpa: can't write file[a] (0x8013)" ] || fail "$case: [$(head -n 1 err)]"
  [ -z "$(ls out)" ] || fail "$case: something was written"
  chmod 700 "$work"
else
  echo "skipped: a read-only destination (the superuser writes anywhere, and no other user can run this build here)"
fi

# ---- modes --------------------------------------------------------------------------------------
if [ "$windows" -eq 0 ]; then
  # The entry's bits less the umask, or exactly for the superuser; a single compressed file,
  # which records none, 0666 less the umask for everyone.
  case="modes under umask 027"
  fresh
  printf 'x\n' >src/open && chmod 777 src/open
  (cd src && tar -cf ../modes.tar open ro && gzip -c a >../a.gz)
  (cd out && umask 027 && "${kelpa[@]}" x ../modes.tar && "${kelpa[@]}" x ../a.gz) 2>err || fail "$case: status $? $(head -n 1 err)"
  if [ "$(id -u)" -eq 0 ]; then want_open=777 want_ro=444; else want_open=750 want_ro=440; fi
  [ "$(stat -c %a out/open)" = $want_open ] || fail "$case: open has mode $(stat -c %a out/open), wanted $want_open"
  [ "$(stat -c %a out/ro)" = $want_ro ] || fail "$case: ro has mode $(stat -c %a out/ro), wanted $want_ro"
  [ "$(stat -c %a out/a)" = 640 ] || fail "$case: a from a.gz has mode $(stat -c %a out/a), wanted 640"
fi

tool_script_end
