// libFuzzer target for the zstd stream: fuzz/codec_fuzz.h says what it checks.
// Seeds: fuzz/zstd_seeds.sh. Run: scripts/fuzz.sh zstd [seconds] -malloc_limit_mb=2200.
#include "fuzz/codec_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzCodec(data, size, CompressionCode::Zstd);
  return 0;
}
