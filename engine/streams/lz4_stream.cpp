// The lz4 stream: frames decompressed one after another from a byte source.
#include "engine/streams/lz4_stream.h"

#include <lz4frame.h>

#include <cstring>

#include "engine/streams/byte_source.h"

namespace {

constexpr size_t MagicBytes = 4;
constexpr unsigned char FrameMagic[MagicBytes] = {0x04, 0x22, 0x4D, 0x18};
// 0x184D2A50 to 0x184D2A5F, little-endian: the low nibble of the first byte is free.
constexpr unsigned char SkippableMagicTail[3] = {0x2A, 0x4D, 0x18};

}  // namespace

bool IsLz4FrameMagic(const unsigned char* head) { return std::memcmp(head, FrameMagic, MagicBytes) == 0; }

bool IsSkippableFrameMagic(const unsigned char* head) {
  return (head[0] & 0xF0) == 0x50 && std::memcmp(head + 1, SkippableMagicTail, sizeof SkippableMagicTail) == 0;
}

struct CLz4Stream::Decoder {
  LZ4F_dctx* context = nullptr;
  ~Decoder() { LZ4F_freeDecompressionContext(context); }
};

CLz4Stream::CLz4Stream() = default;
CLz4Stream::~CLz4Stream() { close(); }

bool CLz4Stream::open(std::unique_ptr<CByteSource> source) {
  close();
  if (!source) return false;
  path_ = source->name();
  auto decoder = std::make_unique<Decoder>();
  if (LZ4F_isError(LZ4F_createDecompressionContext(&decoder->context, LZ4F_VERSION))) return false;
  inputAt_ = inputEnd_ = 0;
  inputEnded_ = ended_ = failed_ = false;
  atBoundary_ = true;
  frames_ = 0;
  input_.reset(new unsigned char[InputSize]);
  decoder_ = std::move(decoder);
  source_ = std::move(source);
  return true;
}

bool CLz4Stream::ensureInput(size_t count) {
  while (inputEnd_ - inputAt_ < count && !inputEnded_) {
    // What the library has not taken yet moves to the front.
    std::memmove(input_.get(), input_.get() + inputAt_, inputEnd_ - inputAt_);
    inputEnd_ -= inputAt_;
    inputAt_ = 0;
    const int64_t n = source_->read(input_.get() + inputEnd_, static_cast<int64_t>(InputSize - inputEnd_));
    if (n <= 0) {
      inputEnded_ = true;
      if (n < 0) failed_ = true;
      break;
    }
    inputEnd_ += static_cast<size_t>(n);
  }
  return inputEnd_ - inputAt_ >= count;
}

bool CLz4Stream::frameFollows() {
  if (!ensureInput(MagicBytes)) return false;
  const unsigned char* head = input_.get() + inputAt_;
  return IsLz4FrameMagic(head) || IsSkippableFrameMagic(head);
}

int CLz4Stream::readContent(void* buffer, int length) {
  if (!source_ || failed_) return -1;
  if (ended_ || length <= 0) return 0;
  auto* out = static_cast<unsigned char*>(buffer);
  size_t delivered = 0;
  while (delivered < static_cast<size_t>(length) && !failed_) {
    if (atBoundary_) {
      if (!frameFollows()) {
        // The first frame must be one; behind a frame, the data ends with the input or with
        // bytes that begin no frame.
        if (frames_ == 0 || failed_) failed_ = true;
        else ended_ = true;
        break;
      }
      atBoundary_ = false;
    }
    if (inputAt_ == inputEnd_) ensureInput(1);
    if (failed_) break;
    size_t taken = inputEnd_ - inputAt_;
    size_t made = static_cast<size_t>(length) - delivered;
    const size_t hint =
        LZ4F_decompress(decoder_->context, out + delivered, &made, input_.get() + inputAt_, &taken, nullptr);
    inputAt_ += taken;
    delivered += made;
    if (LZ4F_isError(hint)) {
      failed_ = true;
      break;
    }
    if (hint == 0) {
      atBoundary_ = true;
      ++frames_;
    } else if (taken == 0 && made == 0 && inputEnded_ && inputAt_ == inputEnd_) {
      // Nothing more comes in and nothing came out: the frame was cut short.
      failed_ = true;
    }
  }
  if (failed_) return delivered > 0 ? static_cast<int>(delivered) : -1;
  return static_cast<int>(delivered);
}

bool CLz4Stream::close() {
  if (!source_) return true;
  const bool whole = !failed_;
  source_.reset();
  decoder_.reset();
  input_.reset();
  return whole;
}

int64_t CLz4Stream::sourcePosition() const {
  return source_ ? source_->position() - static_cast<int64_t>(inputEnd_ - inputAt_) : -1;
}
