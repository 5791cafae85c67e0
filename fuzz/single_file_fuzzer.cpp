// Detection and reading of single compressed files (gzip, bzip2, compress) and of archives inside
// them, from the file's first bytes on.
#include "fuzz/read_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WalkFile(data, size);
  return 0;
}
