// libFuzzer target for the lzip stream: fuzz/codec_fuzz.h says what it checks.
// Seeds: fuzz/lzip_seeds.sh. Run: scripts/fuzz.sh lzip [seconds] -malloc_limit_mb=2200.
#include "fuzz/codec_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzCodec(data, size, CompressionCode::Lzip);
  return 0;
}
