// The zstd stream: frames decompressed one after another from a byte source, or one frame
// written on the library's workers.
#include "engine/streams/zstd_stream.h"

#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/streams/byte_source.h"
#include "platform/platform.h"

namespace {

constexpr int DefaultLevel = 3;
constexpr int LargestLevel = 19;

// The frame header: magic, descriptor, then (unless the frame is one segment) the window
// descriptor, an exponent over 2^10 and an eighth of it times the mantissa.
constexpr size_t FrameHeadBytes = 6;
constexpr int DescriptorOffset = 4;
constexpr int WindowDescriptorOffset = 5;
constexpr unsigned char SingleSegmentFlag = 0x20;
constexpr unsigned char FrameMagic[4] = {0x28, 0xB5, 0x2F, 0xFD};

int WindowLogLimit() {
  int bits = 0;
  while ((uint64_t{1} << (bits + 1)) <= DecoderWindowLimit) ++bits;
  return bits;
}

// The window a frame header asks for; 0 when the header does not say (a single segment, or
// not a frame header at all).
uint64_t WindowOf(const unsigned char* head) {
  if (std::memcmp(head, FrameMagic, sizeof FrameMagic) != 0 || (head[DescriptorOffset] & SingleSegmentFlag)) return 0;
  const unsigned char descriptor = head[WindowDescriptorOffset];
  const uint64_t base = uint64_t{1} << (10 + (descriptor >> 3));
  return base + base / 8 * (descriptor & 7);
}

}  // namespace

struct CZstdStream::Codec {
  ZSTD_DCtx* decoder = nullptr;
  ZSTD_CCtx* encoder = nullptr;
  std::vector<unsigned char> input;
  ZSTD_inBuffer in = {nullptr, 0, 0};
  std::vector<unsigned char> output;
  // The first bytes of the frame being decoded, for the window it asks for.
  unsigned char frameHead[FrameHeadBytes] = {};
  ~Codec() {
    ZSTD_freeDCtx(decoder);
    ZSTD_freeCCtx(encoder);
  }
};

CZstdStream::CZstdStream() = default;
CZstdStream::~CZstdStream() { close(); }

bool CZstdStream::open(std::unique_ptr<CByteSource> source) {
  close();
  if (!source) return false;
  path_ = source->name();
  inputEnded_ = ended_ = failed_ = false;
  frameDone_ = true;
  refusal_ = {};
  auto codec = std::make_unique<Codec>();
  codec->decoder = ZSTD_createDCtx();
  if (!codec->decoder || ZSTD_isError(ZSTD_DCtx_setParameter(codec->decoder, ZSTD_d_windowLogMax, WindowLogLimit()))) {
    return false;
  }
  codec->input.resize(ZSTD_DStreamInSize());
  codec->in = {codec->input.data(), 0, 0};
  codec_ = std::move(codec);
  source_ = std::move(source);
  return true;
}

bool CZstdStream::refill() {
  if (inputEnded_) return false;
  Codec& c = *codec_;
  const int64_t n = source_->read(c.input.data(), static_cast<int64_t>(c.input.size()));
  c.in = {c.input.data(), n > 0 ? static_cast<size_t>(n) : 0, 0};
  if (n <= 0) {
    inputEnded_ = true;
    if (n < 0) failed_ = true;
    return false;
  }
  return true;
}

int CZstdStream::readContent(void* buffer, int length) {
  if (!source_ || failed_) return -1;
  if (ended_ || length <= 0) return 0;
  Codec& c = *codec_;
  ZSTD_outBuffer out = {buffer, static_cast<size_t>(length), 0};
  while (out.pos < out.size && !failed_) {
    if (c.in.pos == c.in.size) refill();
    if (failed_) break;
    if (c.in.pos == c.in.size && inputEnded_) {
      // The data ends: cleanly between frames, otherwise inside one.
      if (frameDone_) {
        ended_ = true;
        break;
      }
    }
    // A frame that begins at the very end of the input held is not looked at: its window is
    // then not said, rather than another frame's.
    if (frameDone_) {
      const bool seen = c.in.size - c.in.pos >= FrameHeadBytes;
      if (seen) std::memcpy(c.frameHead, static_cast<const unsigned char*>(c.in.src) + c.in.pos, FrameHeadBytes);
      else std::memset(c.frameHead, 0, FrameHeadBytes);
    }
    const size_t before = out.pos;
    const size_t hint = ZSTD_decompressStream(c.decoder, &out, &c.in);
    if (ZSTD_isError(hint)) {
      switch (ZSTD_getErrorCode(hint)) {
        case ZSTD_error_frameParameter_windowTooLarge:
          refusal_ = {StreamRefusal::MemoryLimit, WindowOf(c.frameHead), DecoderWindowLimit};
          break;
        case ZSTD_error_dictionary_wrong: refusal_ = {StreamRefusal::Dictionary, 0, 0}; break;
        case ZSTD_error_memory_allocation:
          refusal_ = {StreamRefusal::OutOfMemory, WindowOf(c.frameHead), DecoderWindowLimit};
          break;
        default: break;
      }
      failed_ = true;
      break;
    }
    frameDone_ = hint == 0;
    // Nothing more comes in and nothing came out: the frame was cut short.
    if (!frameDone_ && inputEnded_ && c.in.pos == c.in.size && out.pos == before) failed_ = true;
  }
  const int delivered = static_cast<int>(out.pos);
  if (failed_) return delivered > 0 ? delivered : -1;
  return delivered;
}

bool CZstdStream::create(const std::string& path, const StreamOptions& options) {
  close();
  path_ = path;
  writeFailed_ = false;
  auto codec = std::make_unique<Codec>();
  codec->encoder = ZSTD_createCCtx();
  if (!codec->encoder) return false;
  const int level = options.level == StreamOptions::DefaultLevel ? DefaultLevel
                                                                 : std::clamp(options.level, 1, LargestLevel);
  const int threads = options.threads > 0 ? options.threads
                                          : std::clamp(platform::ProcessorCount(), 1, DefaultMaxThreads);
  if (ZSTD_isError(ZSTD_CCtx_setParameter(codec->encoder, ZSTD_c_compressionLevel, level)) ||
      ZSTD_isError(ZSTD_CCtx_setParameter(codec->encoder, ZSTD_c_checksumFlag, 1)) ||
      ZSTD_isError(ZSTD_CCtx_setParameter(codec->encoder, ZSTD_c_nbWorkers, threads))) {
    return false;
  }
  codec->output.resize(ZSTD_CStreamOutSize());
  const int fd = platform::CreateWriteDescriptor(path);
  if (fd < 0) return false;
  codec_ = std::move(codec);
  fd_ = fd;
  return true;
}

bool CZstdStream::compress(const void* buffer, size_t length, int directive) {
  Codec& c = *codec_;
  ZSTD_inBuffer in = {buffer, length, 0};
  // The library starts its workers inside the first call.
  const platform::CWorkerSignalsScope held;
  for (;;) {
    ZSTD_outBuffer out = {c.output.data(), c.output.size(), 0};
    const size_t left = ZSTD_compressStream2(c.encoder, &out, &in, static_cast<ZSTD_EndDirective>(directive));
    if (ZSTD_isError(left)) return false;
    if (out.pos > 0 && !platform::WriteDescriptor(fd_, c.output.data(), out.pos)) return false;
    if (directive == ZSTD_e_end ? left == 0 : in.pos == in.size) return true;
  }
}

int CZstdStream::writeContent(const void* buffer, int length) {
  if (fd_ < 0 || writeFailed_) return -1;
  if (length <= 0) return 0;
  if (!compress(buffer, static_cast<size_t>(length), ZSTD_e_continue)) {
    writeFailed_ = true;
    return -1;
  }
  return length;
}

bool CZstdStream::close() {
  bool whole = true;
  if (source_) {
    whole = !failed_;
    source_.reset();
  }
  if (fd_ >= 0) {
    whole = !writeFailed_ && compress(nullptr, 0, ZSTD_e_end);
    if (!platform::CloseDescriptor(fd_)) whole = false;
    fd_ = -1;
  }
  codec_.reset();
  return whole;
}

int64_t CZstdStream::sourcePosition() const {
  if (source_) return source_->position() - static_cast<int64_t>(codec_->in.size - codec_->in.pos);
  return -1;
}
