// zlib's inflater, and the choice between the engines.
#include "engine/streams/gzip_inflater.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#ifdef KELPA_HAVE_ISAL
std::unique_ptr<CInflater> MakeIsalInflater();
#endif

namespace {

constexpr int RawDeflateBits = -15;
// What zlib's data_type says after a Z_BLOCK inflate that stopped between two blocks with no
// bits left over in the last byte and no final block met: a flush point.
constexpr int BetweenBlocksOnByteBoundary = 128;
constexpr int FinalBlockBetweenBlocks = 128 | 64;

class CZlibInflater : public CInflater {
public:
  CZlibInflater() { ready_ = inflateInit2(&z_, RawDeflateBits) == Z_OK; }
  ~CZlibInflater() override {
    if (ready_) inflateEnd(&z_);
  }

  bool ready() const override { return ready_; }
  bool reset() override { return ready_ && inflateReset(&z_) == Z_OK; }

  Status inflate(const unsigned char*& in, size_t& inLength, unsigned char*& out,
                 size_t& outLength) override {
    if (!ready_) return Status::Damaged;
    // zlib counts in uInt; the reader's buffers are far below that.
    z_.next_in = const_cast<unsigned char*>(in);
    z_.avail_in = static_cast<uInt>(std::min<size_t>(inLength, UINT_MAX));
    z_.next_out = out;
    z_.avail_out = static_cast<uInt>(std::min<size_t>(outLength, UINT_MAX));
    const uInt inGiven = z_.avail_in, outGiven = z_.avail_out;
    // Z_BLOCK stops between blocks, which is what lets data_type say where the data stand; it
    // costs one call per block, a few tens of KiB of output each. A block header needs no
    // room, so input is taken while the output is full as long as it is taken at all.
    int result;
    for (;;) {
      const uInt inBefore = z_.avail_in;
      result = ::inflate(&z_, Z_BLOCK);
      if (result != Z_OK || z_.avail_in == 0) break;
      if (z_.avail_out == 0 && z_.avail_in == inBefore) break;
    }
    // Stopped behind the final block: one more call says the stream ended, taking nothing.
    if (result == Z_OK && (z_.data_type & FinalBlockBetweenBlocks) == FinalBlockBetweenBlocks) {
      result = ::inflate(&z_, Z_BLOCK);
    }
    const size_t took = inGiven - z_.avail_in, made = outGiven - z_.avail_out;
    in += took;
    inLength -= took;
    out += made;
    outLength -= made;
    if (result == Z_STREAM_END) return Status::End;
    if (result == Z_OK || result == Z_BUF_ERROR) return Status::Progress;
    return Status::Damaged;
  }

  bool atFlushPoint() const override { return ready_ && z_.data_type == BetweenBlocksOnByteBoundary; }

private:
  z_stream z_{};
  bool ready_ = false;
};

}  // namespace

std::unique_ptr<CInflater> MakeInflater(InflateEngine engine) {
#ifdef KELPA_HAVE_ISAL
  if (engine == InflateEngine::Isal) return MakeIsalInflater();
#else
  (void)engine;
#endif
  return std::make_unique<CZlibInflater>();
}

bool HaveIsal() {
#ifdef KELPA_HAVE_ISAL
  return true;
#else
  return false;
#endif
}

InflateEngine DefaultInflateEngine() {
  if (!HaveIsal()) return InflateEngine::Zlib;
  const char* chosen = std::getenv("KELPA_INFLATE");
  if (chosen && std::strcmp(chosen, "zlib") == 0) return InflateEngine::Zlib;
  return InflateEngine::Isal;
}
