// libFuzzer target for the gzip reader: any bytes as a file, read through the byte source in
// pieces of varying size, on zlib's or ISA-L's inflate, serially or through a chunk index on one
// or three threads, with a move back to the start now and then. Every input must end without a
// crash, a hang, an overrun, a data race or an allocation beyond what the file holds, and keep
// the read contract: never more than asked, nothing but failures once a read failed.
// Seeds (indexed members among them): fuzz/gzip_seeds.sh. Run: scripts/fuzz.sh gzip [seconds].
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/streams/byte_source.h"
#include "engine/streams/gzip_member_reader.h"

namespace {

// A few KiB of deflate data can inflate to hundreds of MiB; beyond this much output an input
// has shown what it can.
constexpr int64_t OutputLimit = int64_t{8} << 20;
constexpr int Pieces[] = {1, 7, 512, 4093, 65536, 1 << 20};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const std::string path = "/dev/shm/kelpa_gzip_fuzz_" + std::to_string(getpid());
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) std::abort();
  std::fwrite(data, 1, size, file);
  std::fclose(file);

  // The way of reading follows from the input's last byte, so that the fuzzer explores it too.
  const uint8_t how = data[size - 1];
  CGzipMemberReader::Options options;
  options.engine = (how & 1) && HaveIsal() ? InflateEngine::Isal : InflateEngine::Zlib;
  options.threads = (how & 2) ? 3 : 1;
  options.useIndex = (how & 4) == 0;
  const int piece = Pieces[(how >> 3) % (sizeof Pieces / sizeof Pieces[0])];
  const bool seekBack = (how & 0x80) != 0;

  auto source = CByteSource::Open(path);
  if (!source) std::abort();
  const unsigned char* head = nullptr;
  if (source->peek(head, 2) < 2 || head[0] != 0x1F || head[1] != 0x8B) return 0;
  CGzipMemberReader reader(*source, options);
  if (!reader.valid()) return 0;
  std::vector<uint8_t> buffer(static_cast<size_t>(piece));
  int64_t total = 0;
  bool failed = false, rewound = false;
  for (;;) {
    const int64_t n = reader.read(buffer.data(), piece);
    if (n > piece || (failed && n != -1)) std::abort();
    if (n < 0) {
      failed = true;
      if (reader.read(buffer.data(), piece) != -1) std::abort();
      break;
    }
    if (n == 0) break;
    total += n;
    if (seekBack && !rewound && total > piece) {
      rewound = true;
      if (!reader.seekTo(0) || reader.position() != 0) std::abort();
    }
    if (total > OutputLimit) break;
  }
  reader.close();
  return 0;
}
