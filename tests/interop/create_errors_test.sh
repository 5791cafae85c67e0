#!/usr/bin/env bash
# Every way the create command fails, through kelpa --buffer: the exact code and text of the
# diagnostic, and what is left on disk (an archive that GNU tar reads to its end blocks, or none).
source "$(dirname "$0")/create/lib.sh"

printf a > a
mkdir base

# expect_failure CODE MESSAGE WORD...: runs kelpa --buffer 4096 WORD... and checks its status
# (the code's low byte) and the first two lines of the report.
expect_failure() {
  local code=$1 message=$2
  shift 2
  local text status
  text=$("$kelpa" --buffer 4096 "$@")
  status=$?
  check_eq "status of kelpa $*" $((code & 0xFF)) "$status"
  check_eq "report of kelpa $*" \
    "$(printf 'KELPA Error(0x%x): %s\nTar((HWND)0,(LPCSTR)%s,,(DWORD)1000)' "$code" "$message" "$*")" \
    "$(head -n 2 <<<"$text")"
}

# archive_holds ARCHIVE NAMES: GNU tar lists exactly NAMES (one a line) without complaint.
archive_holds() {
  check_eq "$1 holds" "$2" "$(peer_lists tar "$1")"
  check_eq "$1 ends with two zero blocks" "$(head -c 1024 /dev/zero | od -An)" \
    "$( (case "$1" in *.tgz) gzip -dc "$1" ;; *) cat "$1" ;; esac) | tail -c 1024 | od -An)"
}

# The archive cannot be opened: nothing is written.
expect_failure 0x8018 "can't open archive file" cf nodir/x.tar a
[ -e nodir ] && fail "a folder was made for the archive"
# .Z archives are read, never written: refused before anything is created.
expect_failure 0x8018 "can't write a .Z archive: .Z archives can be read but not written" cfZ x.taz a
expect_failure 0x8018 "can't write a .Z archive: .Z archives can be read but not written" cfGZ x.Z a
[ -e x.taz ] || [ -e x.Z ] && fail "a .Z archive was created"

# A name without '*' that finds nothing; the entries of the arguments before it stay.
expect_failure 0x800d "can't find file [missing]" cf m1.tar a missing
archive_holds m1.tar a
expect_failure 0x800d "can't find file [base\\missing]" cfo m2.tar base missing
archive_holds m2.tar ""
expect_failure 0x800d "can't find file [a?.none]" cf m3.tar 'a?.none'
archive_holds m3.tar ""

# A pattern with '*' that finds nothing is no error, but an archive without entries is.
expect_failure 0x800d "There is no file to archive. " cf n1.tar '*.none'
cmp -s n1.tar <(head -c 1024 /dev/zero) || fail "n1.tar is not exactly 1024 zero bytes"
expect_failure 0x800d "There is no file to archive. " cfz n2.tgz '*.none' 'base/*'
gzip -t n2.tgz || fail "gzip -t n2.tgz"
cmp -s <(gzip -dc n2.tgz) <(head -c 1024 /dev/zero) || fail "n2.tgz does not hold 1024 zero bytes"

# The archive itself is never packed: named alone, nothing is left to pack.
expect_failure 0x800d "There is no file to archive. " cf self.tar base/../self.tar
archive_holds self.tar ""

# A file of 4 GiB or more is packed like any other (holes as holes), and what follows it too.
truncate -s 4G huge
"$kelpa" cf h.tar a huge base || fail "kelpa cf h.tar a huge base: status $?"
archive_holds h.tar "$(printf 'a\nhuge\nbase/')"
check_eq "h.tar's huge" "4294967296" "$(tar -tvf h.tar huge | awk '{print $3}')"
rm -f huge

# A full disk: the data cannot be written whole, or (for a small archive that the stream holds
# until it ends) its last bytes cannot.
head -c 100000 /dev/urandom > big
expect_failure 0x8013 "can't write to arcfile" cf /dev/full big
expect_failure 0x8013 "can't write to arcfile" cf /dev/full a
expect_failure 0x8013 "can't write to arcfile" cfz /dev/full a

# What create cannot read is left out while the rest is packed; the archive is finished and the
# command then fails with the first problem, naming it. The superuser reads anything, so the
# unreadable cases run as nobody then.
as_user=()
if [ "$(id -u)" -ne 0 ]; then
  as_user=(env)
elif command -v setpriv >/dev/null; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
mkdir -p t1/locked t2 t3 t4
printf 'in\n' > t1/locked/in && chmod 000 t1/locked
printf 'secret\n' > t2/secret && chmod 000 t2/secret
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' t3/socket
printf 'slash\n' > 't4/back\slash'
for t in t1 t2 t3 t4; do printf 'a\n' > $t/a; printf 'z\n' > $t/z; done
# case | tree | needs another user | message | what the archive holds besides its a and z
while IFS='|' read -r tree other message holds; do
  if [ "$other" = yes ] && [ ${#as_user[@]} -eq 0 ]; then
    echo "skipped: $message (the superuser reads it, and there is no other user to run as)"
    continue
  fi
  chmod 777 "$scratch"
  text=$("${as_user[@]:-env}" "$kelpa" --buffer 4096 cf "$tree.tar" "$tree")
  status=$?
  chmod 700 "$scratch"
  check_eq "status of cf $tree" 26 "$status"
  check_eq "report of cf $tree" "KELPA Error(0x801a): $message" "$(head -n 1 <<<"$text")"
  want=$(printf '%s\n' "$tree/" "$tree/a" "$tree/z" $holds | sort)
  check_eq "$tree.tar holds" "$want" "$(peer_lists tar "$tree.tar" | sort)"
done <<'CASES'
t1|yes|can't read directory[t1\locked]|t1/locked/
t2|yes|can't read file[t2\secret]|
t3|no|can't archive a socket[t3\socket]|
t4|no|can't archive a name holding a backslash, which is a separator to kelpa[t4\back\slash]|
CASES
chmod 700 t1/locked t2/secret

# The names of a file that cannot be read: every one is left out, none stored as a link to a
# name the archive does not hold.
if [ ${#as_user[@]} -gt 0 ]; then
  mkdir t6 && printf 'secret\n' >t6/one && ln t6/one t6/two && chmod 000 t6/one && printf 'a\n' >t6/a
  chmod 777 "$scratch"
  "${as_user[@]}" "$kelpa" cf t6.tar t6 2>/dev/null
  status=$?
  chmod 700 "$scratch"
  check_eq "status of cf t6" 26 "$status"
  check_eq "t6.tar holds" "$(printf 't6/\nt6/a')" "$(peer_lists tar t6.tar | sort)"
else
  echo "skipped: the names of an unreadable file (the superuser reads it, and there is no other user to run as)"
fi

# A link to nothing is a link like any other; followed (--dereference=1), it leads nowhere, and
# is left out and reported.
mkdir t5 && ln -s nowhere t5/dangling && printf 'a\n' > t5/a
"$kelpa" cf t5.tar t5 || fail "kelpa cf t5.tar t5: status $?"
check_eq "t5.tar holds" "$(printf 't5/\nt5/a\nt5/dangling')" "$(peer_lists tar t5.tar | sort)"
check_eq "t5/dangling is a link" "lrwxrwxrwx nowhere" "$(tar -tvf t5.tar t5/dangling | awk '{print $1, $NF}')"
expect_failure 0x801a "can't read file[t5\\dangling]" cf t5d.tar t5 --dereference=1
check_eq "t5d.tar holds" "$(printf 't5/\nt5/a')" "$(peer_lists tar t5d.tar | sort)"

# A file whose length is not what its status said keeps the announced length in the archive
# (cut, or filled with zeros) and fails the command once the archive is finished. Files of the
# kernel's own file systems do so every time: a sysfs file that announces 4096 bytes and holds
# fewer, a procfs file that announces none and holds some.
for changing in /sys/kernel/mm/transparent_hugepage/enabled /proc/version; do
  [ -r "$changing" ] || { echo "skipped: $changing is not here"; continue; }
  dir=$(dirname "$changing") name=$(basename "$changing")
  expect_failure 0x801a "file changed while being read[$dir\\$name]" cfo changed.tar "$dir" "$name"
  check_eq "changed.tar holds" "$name" "$(peer_lists tar changed.tar)"
  check_eq "the entry of $changing keeps its announced size" "$(stat -c %s "$changing")" \
    "$(tar -xOf changed.tar "$name" | wc -c)"
done

# Archives are made 0666 less the umask, whatever their compression.
for archive in m.tar m.tgz m.tbz m.gz; do
  case $archive in m.tar) c=cf ;; m.tgz) c=cfz ;; m.tbz) c=cfB ;; m.gz) c=cfGz ;; esac
  (umask 027 && "$kelpa" $c $archive a) || fail "kelpa $c $archive: status $?"
  check_eq "mode of $archive" 640 "$(stat -c %a $archive)"
done

finish
