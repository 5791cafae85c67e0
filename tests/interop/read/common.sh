# Shared by the reading interop tests (sourced). Sets up a scratch folder with the peers'
# fixtures, and compares what kelpa lists and extracts with what the peers say the archive holds.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
kelpa="${KELPA_BIN:?KELPA_BIN names the folder of the kelpa tool}/kelpa"
work=$(mktemp -d "${TMPDIR:-/tmp}/kelpa-read.XXXXXX")
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
failures=0

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
finish() {
  [ "$failures" -eq 0 ] && echo "all passed" && exit 0
  echo "$failures failure(s)" >&2
  exit 1
}

fixtures="$work/fixtures"
"$here/make_fixtures.sh" "$fixtures" >/dev/null || { echo "making the fixtures failed" >&2; exit 1; }

# A manifest is one line per entry, in archive order: type letter, permission string, size, name.
tar_manifest() { tar -tvf "$1" | awk '{ print substr($1, 1, 1), $1, $3, $6 }'; }
# cpio hands out a directory with a trailing "/".
cpio_manifest() {
  cpio -itv --quiet <"$1" | awk '{ t = substr($1, 1, 1); n = $9; if (t == "d") n = n "/"; print t, $1, $5, n }'
}
ar_manifest() { ar tv "$1" | awk '{ print "-", "-" $1, $3, $8 }'; }

# The list kelpa must print for a manifest: a heading, then name, tab, size.
listing_of() {
  printf 'filename\tfilesize\n'
  awk '{ printf "%s\t%s\n", $4, $3 }' "$1"
}

# check_list ARCHIVE MANIFEST: kelpa's list, byte for byte.
check_list() {
  local got="$work/list.got" want="$work/list.want"
  listing_of "$2" >"$want"
  "$kelpa" l "$1" >"$got" 2>"$work/list.err" || fail "kelpa l $(basename "$1"): status $? $(head -n1 "$work/list.err")"
  cmp -s "$want" "$got" || { fail "kelpa l $(basename "$1") differs:"; diff "$want" "$got" >&2; }
}

# The permission bits an extracted file gets for an entry's bits: less the umask, except for the
# superuser, who gets them exactly.
extracted_bits() {
  if [ "$(id -u)" -eq 0 ]; then printf '%o' $((0$1)); else printf '%o' $((0$1 & ~0$(umask))); fi
}

# The permission bits of a listing's mode string as extraction applies them: the superuser
# restores setuid, setgid and sticky too (it gives every entry its owner), anyone else the
# bits 0777 less the umask.
perm_bits() {
  local s=$1 bits=0 i c special=0
  for i in 1 2 3 4 5 6 7 8 9; do
    c=${s:$i:1}
    bits=$((bits * 2))
    case $c in r | w | x | s | t) bits=$((bits + 1)) ;; esac
  done
  case ${s:3:1} in s | S) special=$((special + 4)) ;; esac
  case ${s:6:1} in s | S) special=$((special + 2)) ;; esac
  case ${s:9:1} in t | T) special=$((special + 1)) ;; esac
  [ "$(id -u)" -eq 0 ] && bits=$((bits | special << 9))
  extracted_bits "$(printf '%o' "$bits")"
}

# extract ARCHIVE DIR: kelpa x into DIR, which is made fresh.
extract() {
  rm -rf "$2"
  mkdir -p "$2"
  (cd "$2" && "$kelpa" x "$1") 2>"$work/extract.err" || fail "kelpa x $(basename "$1"): status $? $(head -n1 "$work/extract.err")"
}

# check_extraction KELPA_DIR PEER_DIR MANIFEST: every entry as the manifest says, compared with
# the peer's own extraction (which restores the times). A symbolic link is a link with the peer's
# target; a hard link, and every name of a hard-linked cpio file, is a file with the peer's bytes
# (the size listed is that of the entry, 0 for all names but the one with the data). Permission
# bits are the mode's 0777; times are the entry's.
check_extraction() {
  local k=$1 p=$2 manifest=$3
  local type perms size name expected_files="$work/files.want"
  : >"$expected_files"
  while read -r type perms size name; do
    local got="$k/$name"
    case $type in
      d)
        [ -d "$got" ] || fail "directory $name not made"
        continue
        ;;
      l)
        [ -L "$got" ] || { fail "$name: not extracted as a symbolic link"; continue; }
        [ "$(readlink "$got")" = "$(readlink "$p/$name")" ] || fail "$name: link target $(readlink "$got"), peer $(readlink "$p/$name")"
        continue
        ;;
    esac
    echo "$name" >>"$expected_files"
    if [ ! -f "$got" ] || [ -L "$got" ]; then
      fail "$name: not extracted as a regular file"
      continue
    fi
    if [ -f "$p/$name" ]; then
      cmp -s "$p/$name" "$got" || fail "$name: content differs from the peer's"
      [ "$(stat -c %Y "$got")" = "$(stat -c %Y "$p/$name")" ] || fail "$name: mtime $(stat -c %Y "$got"), peer $(stat -c %Y "$p/$name")"
    else
      [ "$(stat -c %s "$got")" -eq "$size" ] || fail "$name: size $(stat -c %s "$got"), listed $size"
    fi
    [ "$type" = h ] || [ "$(stat -c %a "$got")" = "$(perm_bits "$perms")" ] ||
      fail "$name: mode $(stat -c %a "$got"), wanted $(perm_bits "$perms") of $perms"
  done <"$manifest"
  (cd "$k" && find . -type f | sed 's|^\./||' | sort) >"$work/files.got"
  sort -o "$expected_files" "$expected_files"
  cmp -s "$expected_files" "$work/files.got" || { fail "files extracted differ from the entries:"; diff "$expected_files" "$work/files.got" >&2; }
}

# check_tar ARCHIVE [PLAIN_TAR]: kelpa's list and extraction of a tar archive, compressed or not,
# against GNU tar's listing and extraction of PLAIN_TAR (by default the archive itself).
check_tar() {
  local archive=$1 reference=${2:-$1} name
  name=$(basename "$archive")
  tar_manifest "$reference" >"$work/manifest"
  check_list "$archive" "$work/manifest"
  mkdir -p "$work/peer-$name"
  tar -xf "$reference" -C "$work/peer-$name"
  extract "$archive" "$work/kelpa-$name"
  check_extraction "$work/kelpa-$name" "$work/peer-$name" "$work/manifest"
}

# check_single FILE NAME SIZE CONTENT TIME: a single compressed file lists as the one entry NAME
# of SIZE, and extracts to NAME with the bytes of the file CONTENT, the mode 0666 less the umask
# (the file records none, so not even the superuser keeps 0666) and
# the modification time TIME ("now": the time of extraction, for a file that records none).
check_single() {
  local file=$1 name=$2 size=$3 content=$4 time=$5 label before t
  label=$(basename "$file")
  printf 'filename\tfilesize\n%s\t%s\n' "$name" "$size" >"$work/want"
  "$kelpa" l "$file" >"$work/got" || fail "kelpa l $label: status $?"
  cmp -s "$work/want" "$work/got" || fail "list of $label: $(cat "$work/got")"
  before=$(date +%s)
  extract "$file" "$work/single-$label"
  local got="$work/single-$label/$name"
  cmp -s "$content" "$got" || fail "$label: content"
  [ "$(stat -c %a "$got")" = "$(printf '%o' $((0666 & ~0$(umask))))" ] || fail "$label: mode $(stat -c %a "$got")"
  t=$(stat -c %Y "$got")
  if [ "$time" = now ]; then
    [ "$t" -ge "$before" ] && [ "$t" -le "$(date +%s)" ] || fail "$label: time $t is not the time of extraction"
  else
    [ "$t" = "$time" ] || fail "$label: time $t, wanted $time"
  fi
}
