#!/usr/bin/env bash
# A tree with every kind of entry, made here, both ways through kelpa and GNU tar: kelpa's archive
# extracted by GNU tar, and GNU tar's (--format=posix --sparse) extracted by kelpa, each compared
# with the tree by kind, bytes, link target, link count, mode, mtime (seconds; nanoseconds where
# a pax record carries them), owner, device numbers and holes (the space the sparse files take).
# As root the owners, devices and set-id bits are restored, and kelpa's extraction runs once more
# as an ordinary user (nobody), which gets none of them. The Windows build (under Wine) has files,
# folders, times and sizes: its rows are those.
# Arguments: the command that runs the tool (the emulator first on the Windows build); without
# any, the kelpa tool of this tree.
set -uo pipefail
. "$(dirname "$0")/../support/tool_script.sh"
tool_script_start round-trip "$@"
root=0
[ "$(id -u)" -eq 0 ] && root=1
[ "$root" -eq 1 ] || echo "skipped: owners, devices and set-id bits (not root)"

# ---- the tree ----------------------------------------------------------------------------------
mkdir -p src/dir src/sub src/sticky
(
  cd src || exit 1
  printf 'hello\n' >file && chmod 0600 file
  printf 'read only\n' >ro && chmod 0444 ro
  printf 'run\n' >exec && chmod 0755 exec
  touch -d '2011-02-03 04:05:06.123456789 UTC' file ro exec
  printf 'shared\n' >h1 && ln h1 h2 && ln h1 sub/h3
  printf 'old\n' >old && touch -d '1960-05-01 12:00:00.25 UTC' old
  printf 'future\n' >future && touch -d '2200-01-01 00:00:00 UTC' future
  truncate -s 64M sparse && printf 'data' | dd of=sparse bs=1 seek=1000000 conv=notrunc status=none
  big=$((5 << 30))
  truncate -s $big big && printf 'head' | dd of=big conv=notrunc status=none
  printf 'tail' | dd of=big bs=1 seek=$((big - 4)) conv=notrunc status=none
  touch -d '2020-01-01 UTC' dir
  if [ "$windows" -eq 0 ]; then
    ln -s file link && ln -s sub dlink && ln -s /etc/hostname abs
    ln -s "$(printf 't%.0s' $(seq 150))" longlink
    mkfifo fifo
    chmod 1777 sticky
    printf 'su\n' >suid && chmod 4755 suid
    printf 'sg\n' >sgid && chmod 2755 sgid
  fi
  if [ "$windows" -eq 0 ] && [ "$root" -eq 1 ]; then
    mknod cdev c 1 3 && mknod bdev b 7 0
    printf 'own\n' >own && chown 1234:5678 own
    printf 'daemon\n' >dmn && chown daemon:daemon dmn
  fi
)

# ---- what is compared ------------------------------------------------------------------------
# describe DIR NAME CHECKS: one line of the checks named (comma-separated) for DIR/NAME.
describe() {
  local p="$1/$2" out="" check
  [ -e "$p" ] || [ -L "$p" ] || { echo "missing"; return; }
  for check in ${3//,/ }; do
    case $check in
      kind) out+=" $(stat -c %F "$p")" ;;
      bytes) out+=" $(sha1sum <"$p" | cut -c1-12)" ;;
      size) out+=" $(stat -c %s "$p")" ;;
      # The first and last bytes, where reading the whole file would take long.
      ends) out+=" $(head -c 4 "$p" | od -An -tx1 | tr -d ' ')..$(tail -c 4 "$p" | od -An -tx1 | tr -d ' ')" ;;
      target) out+=" ->$(readlink "$p")" ;;
      links) out+=" links=$(stat -c %h "$p")" ;;
      mode) out+=" mode=$(stat -c %a "$p")" ;;
      mtime) out+=" mtime=$(stat -c %Y "$p")" ;;
      # Windows keeps times to the 100 ns.
      ns) if [ "$windows" -eq 1 ]; then out+=" $(stat -c %.7Y "$p")"; else out+=" $(stat -c %.9Y "$p")"; fi ;;
      owner) out+=" $(stat -c '%u:%g %U:%G' "$p")" ;;
      dev) out+=" dev=$(stat -c %t,%T "$p")" ;;
      # Holes stay holes: the file takes far less room than its length.
      holes) [ "$(stat -c %b "$p")" -lt 2048 ] && out+=" holes" || out+=" dense($(stat -c %b "$p") blocks)" ;;
      *) out+=" ?$check" ;;
    esac
  done
  echo "$out"
}

# The rows: name | checks | where the row runs (all; posix: not the Windows build; root: as
# root only; pax: GNU tar's archive only, whose pax records carry every time's nanoseconds).
rows=$(cat <<'EOF'
file|kind,bytes,mode,mtime|all
file|ns|pax
ro|kind,bytes,mode,mtime|all
exec|kind,bytes,mtime|all
exec|mode|posix
dir|kind,mtime|all
sub/h3|kind,bytes|all
h1|bytes,links|posix
old|bytes,mtime,ns|all
future|bytes,mtime|all
sparse|size,bytes,holes|all
big|size,ends,holes|all
link|kind,target|posix
dlink|kind,target|posix
abs|kind,target|posix
longlink|kind,target|posix
fifo|kind,mode|posix
sticky|kind|posix
sticky|mode|root
suid|bytes,mode|root
sgid|bytes,mode|root
cdev|kind,dev|root
bdev|kind,dev|root
own|owner|root
dmn|owner|root
file|owner|root
EOF
)

# compare LABEL OUT_DIR WHERE...: every row whose place is one of WHERE, OUT_DIR against src.
compare() {
  local label=$1 out=$2 name checks where
  shift 2
  while IFS='|' read -r name checks where; do
    case " $* " in *" $where "*) ;; *) continue ;; esac
    # Windows keeps of a mode only whether the file is read-only (Wine gives the rest its own).
    [ "$windows" -eq 1 ] && [ "$name" != ro ] && checks=${checks//,mode/} && checks=${checks//mode/}
    [ -n "$checks" ] || continue
    local want got
    want=$(describe src "$name" "$checks")
    got=$(describe "$out" "$name" "$checks")
    [ "$want" = "$got" ] || fail "$label: $name [$checks]: [$got], wanted [$want]"
  done <<<"$rows"
}

places=(all)
[ "$windows" -eq 0 ] && places+=(posix)
[ "$windows" -eq 0 ] && [ "$root" -eq 1 ] && places+=(root)

# ---- kelpa creates, GNU tar extracts -----------------------------------------------------------
# The Windows build reads each file whole (it has no holes to ask for): the 5 GiB file is left
# to the native build.
if [ "$windows" -eq 1 ]; then
  (cd src && "${kelpa[@]}" cf ../k.tar file ro exec dir sub old future sparse) 2>err || fail "kelpa cf: status $? $(head -n 1 err)"
else
  (cd src && "${kelpa[@]}" cf ../k.tar *) 2>err || fail "kelpa cf: status $? $(head -n 1 err)"
  [ "$(stat -c %s k.tar)" -lt $((1 << 20)) ] || fail "kelpa's archive of the sparse files is $(stat -c %s k.tar) bytes"
fi
mkdir gnu-out
tar -xf k.tar -C gnu-out 2>gnu.err || fail "GNU tar cannot extract kelpa's archive: $(grep -v 'time stamp' gnu.err | head -n 3)"
if [ "$windows" -eq 1 ]; then
  while IFS='|' read -r name checks where; do
    case $name in file | ro | exec | dir | old | future | sparse) ;; *) continue ;; esac
    [ "$where" = all ] || continue
    # Windows stores what it has of a mode (read-only or not, for everyone), and reads each file
    # whole: it knows no holes.
    checks=${checks//,mode/}
    checks=${checks//,holes/}
    [ "$(describe src "$name" "$checks")" = "$(describe gnu-out "$name" "$checks")" ] ||
      fail "kelpa.exe -> GNU tar: $name [$checks]: [$(describe gnu-out "$name" "$checks")], wanted [$(describe src "$name" "$checks")]"
  done <<<"$rows"
  [ "$(stat -c %a gnu-out/ro)" = 444 ] || fail "kelpa.exe -> GNU tar: ro is $(stat -c %a gnu-out/ro)"
else
  compare "kelpa -> GNU tar" gnu-out "${places[@]}"
  # The time's fraction travels with the entries that need a pax header anyway.
  for name in old sparse big; do
    [ "$(describe src "$name" ns)" = "$(describe gnu-out "$name" ns)" ] || fail "kelpa -> GNU tar: $name's nanoseconds"
  done
  # bsdtar reads the sparse form back with its holes too.
  mkdir bsd-out
  bsdtar -xf k.tar -C bsd-out sparse big 2>bsd.err || fail "bsdtar cannot extract kelpa's sparse files: $(head -n 2 bsd.err)"
  for name in sparse big; do
    [ "$(describe src $name size,ends,holes)" = "$(describe bsd-out $name size,ends,holes)" ] || fail "kelpa -> bsdtar: $name"
  done
fi

# ---- GNU tar creates, kelpa extracts -----------------------------------------------------------
(cd src && tar --format=posix --sparse -cf ../g.tar .) 2>gnu.err || fail "GNU tar cf: $(head -n 2 gnu.err)"
mkdir kelpa-out
(cd kelpa-out && "${kelpa[@]}" x ../g.tar) 2>err || fail "kelpa x of GNU tar's archive: status $? $(head -n 1 err)"
compare "GNU tar -> kelpa" kelpa-out "${places[@]}" pax
# The list shows each real size, the 5 GiB one too.
"${kelpa[@]}" tf g.tar | tr -d '\r' >listed
grep -qxF "$(printf './big\t%s' $((5 << 30)))" listed || fail "the list shows big as [$(grep big listed)]"

# ---- as an ordinary user -----------------------------------------------------------------------
# What the superuser alone restores stays out: the owner is the user's, set-id bits go, the umask
# applies, and the devices are not made (0x8013, reported after the walk, once).
if [ "$windows" -eq 0 ] && [ "$root" -eq 1 ]; then
  if command -v setpriv >/dev/null; then
    mkdir user-out && chown 65534:65534 user-out && chmod 755 "$work"
    (cd user-out && umask 022 && setpriv --reuid=65534 --regid=65534 --clear-groups "${kelpa[@]}" x ../g.tar) 2>err
    rc=$?
    chmod 700 "$work"
    [ "$rc" -eq 19 ] || fail "as nobody: status $rc, wanted 19 ($(head -n 1 err))"
    grep -qE "^kelpa: can't make a device file as an ordinary user\[\./[bc]dev\] \(0x8013\)$" err ||
      fail "as nobody: [$(head -n 1 err)]"
    for dev in cdev bdev; do [ -e "user-out/$dev" ] && fail "as nobody: $dev was made"; done
    want="$(id -u nobody):$(id -g nobody)"
    for name in file own dmn; do
      [ "$(stat -c %u:%g "user-out/$name")" = "$want" ] || fail "as nobody: $name is owned by $(stat -c %u:%g "user-out/$name")"
    done
    for row in "suid 755" "sgid 755" "sticky 755" "file 600" "ro 444" "fifo 644"; do
      set -- $row
      [ "$(stat -c %a "user-out/$1")" = "$2" ] || fail "as nobody: $1 has mode $(stat -c %a "user-out/$1"), wanted $2"
    done
    for name in file old; do
      [ "$(describe src "$name" bytes,ns)" = "$(describe user-out "$name" bytes,ns)" ] || fail "as nobody: $name"
    done
  else
    echo "skipped: the ordinary user's half (no setpriv)"
  fi
fi

tool_script_end
