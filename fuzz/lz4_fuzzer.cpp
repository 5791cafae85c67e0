// libFuzzer target for the lz4 stream: fuzz/codec_fuzz.h says what it checks.
// Seeds: fuzz/lz4_seeds.sh. Run: scripts/fuzz.sh lz4 [seconds] -malloc_limit_mb=2200.
#include "fuzz/codec_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzCodec(data, size, CompressionCode::Lz4);
  return 0;
}
