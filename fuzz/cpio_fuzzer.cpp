// Detection, header reading and skipping over cpio (new ASCII and new CRC).
#include "fuzz/read_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WalkMemory(TypeCpio, data, size);
  fuzz::WalkFile(data, size);
  return 0;
}
