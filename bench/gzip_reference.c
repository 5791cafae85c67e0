/* The baseline for creating a .tgz: the input's bytes as one plain zlib gzip stream at level 6,
 * read and written in 64 KiB blocks. Usage: gzip_reference INPUT OUTPUT */
#include <stdio.h>
#include <zlib.h>

int main(int argc, char** argv) {
  static char buffer[1 << 16];
  if (argc != 3) return 2;
  FILE* in = fopen(argv[1], "rb");
  gzFile out = gzopen(argv[2], "wb6");
  if (!in || !out) return 1;
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) {
    if (gzwrite(out, buffer, (unsigned)n) != (int)n) return 1;
  }
  return gzclose(out) == Z_OK && !ferror(in) ? 0 : 1;
}
