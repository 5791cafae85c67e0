// Detection, header reading and skipping over tar: 512-byte headers, GNU long names, zero blocks.
#include "fuzz/read_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WalkMemory(TypeTar, data, size);
  fuzz::WalkFile(data, size);
  return 0;
}
