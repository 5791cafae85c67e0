// libFuzzer target for the bzip2 block reader: any bytes, read in pieces of varying size on one
// thread and on three. Every input must end without a crash, a hang or an overrun; the reader
// keeps its read contract (never more than asked; once -1 always -1, once 0 always 0); one
// thread and three give the same bytes and the same verdict; and the verdict is libbz2's own,
// decoding the streams one after another on its own: the reader accepts exactly what it
// accepts, with the same content.
// Seeds: fuzz/bzip2_seeds.sh. Run: scripts/fuzz.sh bzip2 [seconds].
#include <bzlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/streams/bzip2_block_reader.h"

namespace {

// A few KiB can decode to hundreds of MiB; beyond this much, an input has shown what it can.
constexpr size_t OutputLimit = 4 << 20;

constexpr size_t Pieces[] = {1, 7, 100, 4096, 65536, 1 << 20};

struct Result {
  std::vector<uint8_t> data;
  bool failed = false;
  bool cut = false;   // stopped at OutputLimit: no verdict
};

Result ReadBlocks(const uint8_t* data, size_t size, int threads, size_t piece) {
  size_t at = 0;
  CBzip2BlockReader reader(
      [&](void* to, size_t n) -> int64_t {
        n = std::min({n, size - at, piece * 3 + 1});
        std::memcpy(to, data + at, n);
        at += n;
        return static_cast<int64_t>(n);
      },
      threads);
  Result r;
  std::vector<uint8_t> buffer(piece);
  for (;;) {
    const int64_t n = reader.read(buffer.data(), buffer.size());
    if (n > static_cast<int64_t>(piece)) std::abort();
    if (n <= 0) {
      r.failed = n < 0;
      if (reader.read(buffer.data(), buffer.size()) != n) std::abort();
      if (reader.damaged() != r.failed) std::abort();
      return r;
    }
    r.data.insert(r.data.end(), buffer.begin(), buffer.begin() + n);
    if (r.data.size() >= OutputLimit) {
      r.cut = true;
      return r;
    }
  }
}

// libbz2 alone: streams one after another, then the end of the input or zero bytes only.
Result ReadSerially(const uint8_t* data, size_t size) {
  Result r;
  size_t at = 0;
  std::vector<uint8_t> buffer(65536);
  for (bool first = true;; first = false) {
    if (at == size && !first) return r;
    if (size - at < 3 || std::memcmp(data + at, "BZh", 3) != 0) {
      r.failed = first || std::any_of(data + at, data + size, [](uint8_t b) { return b != 0; });
      return r;
    }
    bz_stream z{};
    if (BZ2_bzDecompressInit(&z, 0, 0) != BZ_OK) std::abort();
    z.next_in = const_cast<char*>(reinterpret_cast<const char*>(data + at));
    z.avail_in = static_cast<unsigned>(size - at);
    int result;
    do {
      z.next_out = reinterpret_cast<char*>(buffer.data());
      z.avail_out = static_cast<unsigned>(buffer.size());
      result = BZ2_bzDecompress(&z);
      r.data.insert(r.data.end(), buffer.begin(), buffer.end() - z.avail_out);
      if (r.data.size() >= OutputLimit) {
        r.cut = true;
        BZ2_bzDecompressEnd(&z);
        return r;
      }
    } while (result == BZ_OK && (z.avail_in > 0 || z.avail_out == 0));
    at = size - z.avail_in;
    BZ2_bzDecompressEnd(&z);
    if (result != BZ_STREAM_END) {
      r.failed = true;
      return r;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t piece = Pieces[size > 0 ? data[size - 1] % (sizeof Pieces / sizeof Pieces[0]) : 0];
  const Result one = ReadBlocks(data, size, 1, piece);
  const Result three = ReadBlocks(data, size, 3, piece == 1 ? 4096 : piece);
  const size_t common = std::min(one.data.size(), three.data.size());
  if (!std::equal(one.data.begin(), one.data.begin() + common, three.data.begin())) std::abort();
  if (!one.cut && !three.cut && (one.failed != three.failed || one.data.size() != three.data.size())) {
    std::abort();
  }
  const Result serial = ReadSerially(data, size);
  if (!one.cut && !serial.cut) {
    if (one.failed != serial.failed) std::abort();
    if (!one.failed && one.data != serial.data) std::abort();
  }
  return 0;
}
