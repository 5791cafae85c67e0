#!/usr/bin/env bash
# Installs everything the build and the tests need. Safe to run again: when every package and the
# bzip2 source are already present it only checks and returns.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)

if [ "$(id -u)" -eq 0 ]; then SUDO=; else SUDO=sudo; fi

packages=(
  cmake g++ make pkg-config googletest zlib1g-dev libbz2-dev liblzma-dev libzstd-dev liblz4-dev
  clang libclang-rt-14-dev
  g++-mingw-w64-i686 libz-mingw-w64-dev
  wine wine32:i386 xvfb xauth x11-apps imagemagick
  tar gzip bzip2 pbzip2 lbzip2 cpio binutils ncompress libarchive-tools pigz hyperfine time util-linux
  xz-utils zstd lzip lz4 rpm
  dpkg-dev locales strace
  libisal-dev isal 7zip python3
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

need_update=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  need_update=1
fi

# apt-get source needs a deb-src entry; the machine ships binary entries only.
srcfile=/etc/apt/sources.list.d/kelpa-src.sources
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
  $SUDO tee "$srcfile" >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  need_update=1
fi

if [ ${#missing[@]} -gt 0 ] || [ $need_update -eq 1 ]; then
  $SUDO apt-get update -q
fi
if [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The Japanese locale lets the Windows tests run under code page 932.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf8$'; then
  $SUDO sed -i 's/^# *\(ja_JP.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi

# The codec libraries of the Windows build (libbz2, liblzma, libzstd, liblz4) are compiled by
# CMake from Debian's own source packages, each fetched once into build/deps.
srcdir="$top/build/deps"
mkdir -p "$srcdir"
fetch_source() {  # source package, folder prefix, a file the unpacked source must hold
  local package=$1 prefix=$2 marker=$3 dir
  dir=$(ls -d "$srcdir/$prefix"-*/ 2>/dev/null | head -n1 || true)
  [ -n "$dir" ] && [ -f "$dir/$marker" ] && return 0
  rm -rf "$srcdir/$prefix"-* "$srcdir/${package}"_*
  # apt downloads as the unprivileged _apt user when it can; a root-owned folder makes it warn only.
  (cd "$srcdir" && apt-get source -q "$package" >/dev/null 2>&1) ||
    { echo "setup: apt-get source $package failed" >&2; exit 1; }
}
fetch_source bzip2 bzip2 bzlib.c
fetch_source xz-utils xz-utils src/liblzma/api/lzma.h
fetch_source libzstd libzstd lib/zstd.h
fetch_source lz4 lz4 lib/lz4frame.c
