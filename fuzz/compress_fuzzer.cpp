// libFuzzer target for the .Z decoder: any bytes, read in pieces of varying size. The decoder
// must end every input without a crash, a hang, an overrun or a read beyond its buffers, and
// keep its read contract: never more than asked, and nothing more once a read came up short.
// Seeds: fuzz/compress_seeds.sh. Run: scripts/fuzz.sh compress [seconds].
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/streams/byte_source.h"
#include "engine/streams/compress_stream.h"

namespace {

// A few KiB of codes can decode to hundreds of MiB; beyond this much output, or this many
// reads, an input has shown what it can.
constexpr size_t OutputLimit = 256 << 10;
constexpr int ReadLimit = 20000;

constexpr int Chunks[] = {1, 3, 10, 512, 4093, 65536};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The bytes as a file, read through the byte source as every archive is.
  static const std::string path = "/dev/shm/kelpa_compress_fuzz_" + std::to_string(getpid());
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) std::abort();
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  // One stream for every input: each open starts from a fresh table, as it must.
  static CCompressStream stream;
  if (!stream.open(CByteSource::Open(path))) return 0;

  // The piece size follows from the input, so that the fuzzer explores it too.
  const int chunk = Chunks[data[size - 1] % (sizeof Chunks / sizeof Chunks[0])];
  std::vector<uint8_t> buffer(static_cast<size_t>(chunk));
  size_t total = 0;
  for (int reads = 0; reads < ReadLimit; ++reads) {
    int n = stream.read(buffer.data(), chunk);
    if (n < 0 || n > chunk) std::abort();
    total += static_cast<size_t>(n);
    if (n < chunk) {
      if (stream.read(buffer.data(), chunk) != 0) std::abort();
      break;
    }
    if (total > OutputLimit) break;
  }
  stream.close();
  return 0;
}
