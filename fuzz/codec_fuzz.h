// What the fuzzers of the codec streams (xz, lzma, lzip, zstd, lz4) share: any bytes as a file,
// opened once as the kind and once through detection, read in pieces of varying size. Each
// stream must end every input without a crash, a hang, an overrun or a leak, and keep its read
// contract: never more than asked, nothing more once a read came up short, -1 only as the
// last word. A frame or dictionary may ask for up to DecoderWindowLimit (2 GiB): run with
// -malloc_limit_mb=2200 (scripts/fuzz.sh NAME SECONDS -malloc_limit_mb=2200), as the memory is
// asked for but only touched as data fills it.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/streams/byte_source.h"
#include "engine/streams/stream.h"

namespace fuzz {

// A few KiB can decode to gigabytes; beyond this much output an input has shown what it can.
constexpr size_t CodecOutputLimit = 1 << 20;
constexpr int CodecChunks[] = {1, 7, 512, 4093, 65536};

inline void ReadToTheEnd(CStream& stream, int chunk) {
  std::vector<uint8_t> buffer(static_cast<size_t>(chunk));
  size_t total = 0;
  while (total <= CodecOutputLimit) {
    const int n = stream.read(buffer.data(), chunk);
    if (n > chunk) std::abort();
    if (n < 0) {
      if (stream.read(buffer.data(), chunk) != -1) std::abort();
      break;
    }
    total += static_cast<size_t>(n);
    if (n < chunk) {
      if (stream.read(buffer.data(), chunk) > 0) std::abort();
      break;
    }
  }
  stream.close();
}

inline void FuzzCodec(const uint8_t* data, size_t size, CompressionCode kind) {
  if (size == 0) return;
  static const std::string path = "/dev/shm/kelpa_codec_fuzz_" + std::to_string(getpid());
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) std::abort();
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  const int chunk = CodecChunks[data[size - 1] % (sizeof CodecChunks / sizeof CodecChunks[0])];
  if (std::unique_ptr<CStream> stream = OpenStreamForReading(CByteSource::Open(path), kind)) {
    if (stream->compressionCode() != kind) std::abort();
    ReadToTheEnd(*stream, chunk);
  }
  if (std::unique_ptr<CStream> detected = OpenStreamForReading(path)) ReadToTheEnd(*detected, chunk);
}

}  // namespace fuzz
