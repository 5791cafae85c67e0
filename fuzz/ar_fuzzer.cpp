// Detection, header reading and skipping over ar: symbol tables, the long-name table, /N names.
#include "fuzz/read_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WalkMemory(TypeAr, data, size);
  fuzz::WalkFile(data, size);
  return 0;
}
