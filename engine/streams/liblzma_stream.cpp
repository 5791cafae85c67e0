// The liblzma kinds: a byte source read through one of the library's decoders, and xz written on
// its multi-threaded encoder.
#include "engine/streams/liblzma_stream.h"

#include <lzma.h>

#include <algorithm>
#include <cstring>

#include "engine/streams/byte_source.h"
#include "platform/platform.h"

namespace {

// The .lzma header: the properties byte, the dictionary size and the uncompressed size, both
// little-endian.
constexpr int AloneHeaderSize = 13;
constexpr int AlonePropertiesLimit = (4 * 5 + 4) * 9 + 8;   // pb 4, lp 4, lc 8: 224
constexpr int SmallestDictionaryBits = 12;
constexpr uint64_t UnknownSize = ~uint64_t{0};
constexpr uint64_t LargestKnownSize = uint64_t{1} << 38;

uint64_t LittleEndian(const unsigned char* p, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Compressing threads when none are asked for: as many as the process has processors, at most
// this (each takes three blocks of memory).
constexpr uint32_t DefaultMaxThreads = 8;
constexpr uint32_t DefaultPreset = 6;

}  // namespace

struct CLiblzmaStream::Coder {
  lzma_stream z = LZMA_STREAM_INIT;
  bool active = false;
  void reset() {
    if (active) lzma_end(&z);
    z = LZMA_STREAM_INIT;
    active = false;
  }
  ~Coder() { reset(); }
};

bool IsLzmaAloneHeader(const unsigned char* head, int n) {
  if (n < AloneHeaderSize || head[0] > AlonePropertiesLimit) return false;
  const uint64_t dictionary = LittleEndian(head + 1, 4);
  bool sized = false;
  for (int bits = SmallestDictionaryBits; bits < 32 && !sized; ++bits) {
    const uint64_t power = uint64_t{1} << bits;
    sized = dictionary == power || dictionary == power + power / 2;
  }
  const uint64_t size = LittleEndian(head + 5, 8);
  return sized && (size == UnknownSize || size < LargestKnownSize);
}

CLiblzmaStream::CLiblzmaStream() : coder_(std::make_unique<Coder>()) {}

CLiblzmaStream::~CLiblzmaStream() { close(); }

uint64_t CLiblzmaStream::DecoderMemoryLimit() { return DecoderWindowLimit + (uint64_t{64} << 20); }

bool CLiblzmaStream::openDecoder(std::unique_ptr<CByteSource> source, Decoder decoder) {
  close();
  if (!source) return false;
  path_ = source->name();
  ended_ = failed_ = inputEnded_ = false;
  refusal_ = {};
  decoder_ = decoder;
  coder_->reset();
  lzma_ret started = LZMA_PROG_ERROR;
  switch (decoder) {
    // A check the library does not know is still no reason to stop: the data decodes, as xz
    // decodes it, unchecked.
    case Decoder::Xz:
      started = lzma_stream_decoder(&coder_->z, DecoderMemoryLimit(), LZMA_CONCATENATED | LZMA_TELL_UNSUPPORTED_CHECK);
      break;
    case Decoder::Lzma: started = lzma_alone_decoder(&coder_->z, DecoderMemoryLimit()); break;
    case Decoder::Lzip: started = lzma_lzip_decoder(&coder_->z, DecoderMemoryLimit(), LZMA_CONCATENATED); break;
  }
  if (started != LZMA_OK) {
    coder_->reset();
    return false;
  }
  coder_->active = true;
  input_.reset(new unsigned char[InputSize]);
  source_ = std::move(source);
  return true;
}

bool CLiblzmaStream::refill() {
  if (inputEnded_) return false;
  const int64_t n = source_->read(input_.get(), InputSize);
  coder_->z.next_in = input_.get();
  coder_->z.avail_in = n > 0 ? static_cast<size_t>(n) : 0;
  if (n <= 0) {
    inputEnded_ = true;
    if (n < 0) failed_ = true;
    return false;
  }
  return true;
}

int CLiblzmaStream::readContent(void* buffer, int length) {
  if (!source_ || failed_) return -1;
  if (ended_ || length <= 0) return 0;
  lzma_stream& z = coder_->z;
  z.next_out = static_cast<uint8_t*>(buffer);
  z.avail_out = static_cast<size_t>(length);
  while (z.avail_out > 0 && !ended_ && !failed_) {
    if (z.avail_in == 0) refill();
    if (failed_) break;
    // Once the source has ended the decoder is told so: the end of the last xz stream or lzip
    // member is known only then, and data that breaks off fails here.
    const lzma_ret result = lzma_code(&z, inputEnded_ ? LZMA_FINISH : LZMA_RUN);
    switch (result) {
      case LZMA_OK:
      case LZMA_UNSUPPORTED_CHECK:
        break;
      case LZMA_STREAM_END:
        ended_ = true;
        // A .lzma file holds one stream: whatever follows it is no part of the data.
        if (decoder_ == Decoder::Lzma && (z.avail_in > 0 || refill())) failed_ = true;
        break;
      case LZMA_MEMLIMIT_ERROR:
        refusal_ = {StreamRefusal::MemoryLimit, lzma_memusage(&z), DecoderMemoryLimit()};
        failed_ = true;
        break;
      case LZMA_MEM_ERROR:
        refusal_ = {StreamRefusal::OutOfMemory, 0, DecoderMemoryLimit()};
        failed_ = true;
        break;
      default:
        // Damaged data, a failed check, data that ends early (LZMA_BUF_ERROR once the source
        // has ended).
        failed_ = true;
        break;
    }
  }
  const int delivered = length - static_cast<int>(z.avail_out);
  if (failed_) return delivered > 0 ? delivered : -1;
  return delivered;
}

bool CLiblzmaStream::close() {
  bool whole = true;
  if (source_) {
    whole = !failed_;
    source_.reset();
    input_.reset();
  }
  if (fd_ >= 0) whole = finishWriting() && whole;
  coder_->reset();
  return whole;
}

bool CLiblzmaStream::createEncoder(const std::string& path, const StreamOptions& options) {
  close();
  path_ = path;
  writeFailed_ = false;
  lzma_mt mt = {};
  mt.preset = options.level == StreamOptions::DefaultLevel ? DefaultPreset
                                                           : static_cast<uint32_t>(std::clamp(options.level, 0, 9));
  mt.check = LZMA_CHECK_CRC64;
  // Block size 0 is the preset's own (three times its dictionary): it depends on the level alone.
  mt.block_size = 0;
  mt.timeout = 0;
  mt.threads = options.threads > 0
                   ? static_cast<uint32_t>(options.threads)
                   : std::min<uint32_t>(static_cast<uint32_t>(std::max(platform::ProcessorCount(), 1)), DefaultMaxThreads);
  // Fewer threads give the same bytes: memory decides how many the machine can carry.
  uint64_t budget = lzma_physmem() / 4;
  if (sizeof(void*) < 8) budget = std::min<uint64_t>(budget, uint64_t{1} << 30);
  while (mt.threads > 1 && lzma_stream_encoder_mt_memusage(&mt) > budget) --mt.threads;
  const int fd = platform::CreateWriteDescriptor(path);
  if (fd < 0) return false;
  coder_->reset();
  if (lzma_stream_encoder_mt(&coder_->z, &mt) != LZMA_OK) {
    coder_->reset();
    platform::CloseDescriptor(fd);
    return false;
  }
  coder_->active = true;
  output_.reset(new unsigned char[OutputSize]);
  coder_->z.next_out = output_.get();
  coder_->z.avail_out = OutputSize;
  fd_ = fd;
  return true;
}

bool CLiblzmaStream::encode(int action) {
  lzma_stream& z = coder_->z;
  // The encoder starts its threads inside lzma_code, as blocks wait for them.
  const platform::CWorkerSignalsScope held;
  for (;;) {
    const lzma_ret result = lzma_code(&z, static_cast<lzma_action>(action));
    if (result != LZMA_OK && result != LZMA_STREAM_END) return false;
    const bool full = z.avail_out == 0;
    if (full || result == LZMA_STREAM_END) {
      const size_t made = OutputSize - z.avail_out;
      if (made > 0 && !platform::WriteDescriptor(fd_, output_.get(), made)) return false;
      z.next_out = output_.get();
      z.avail_out = OutputSize;
    }
    if (result == LZMA_STREAM_END) return true;
    // Running, the encoder stops once it has taken all the input and has room left.
    if (action == LZMA_RUN && z.avail_in == 0 && !full) return true;
  }
}

int CLiblzmaStream::writeContent(const void* buffer, int length) {
  if (fd_ < 0 || writeFailed_) return -1;
  if (length <= 0) return 0;
  coder_->z.next_in = static_cast<const uint8_t*>(buffer);
  coder_->z.avail_in = static_cast<size_t>(length);
  if (!encode(LZMA_RUN)) {
    writeFailed_ = true;
    return -1;
  }
  return length;
}

bool CLiblzmaStream::finishWriting() {
  bool ok = !writeFailed_;
  if (ok) {
    coder_->z.next_in = nullptr;
    coder_->z.avail_in = 0;
    ok = encode(LZMA_FINISH);
  }
  if (!platform::CloseDescriptor(fd_)) ok = false;
  fd_ = -1;
  output_.reset();
  return ok;
}

int64_t CLiblzmaStream::sourcePosition() const {
  if (source_) return source_->position() - static_cast<int64_t>(coder_->z.avail_in);
  return fd_ >= 0 ? static_cast<int64_t>(coder_->z.total_out) : -1;
}
