// The bzip2 stream: streams decompressed one after another from a byte source, or one stream
// written through the library's file-level writer.
#include "engine/streams/bzip2_stream.h"

#include <cstring>
#include <string>

#include "engine/streams/byte_source.h"
#include "platform/platform.h"

// On Windows the library's header brings windows.h along; it stays inside this file.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <bzlib.h>

namespace {

constexpr int DefaultBlockSize = 9;   // 900 000-byte blocks, as bzip2 -9
constexpr int WorkFactor = 30;        // the library's default
constexpr size_t FileBufferSize = 64 * 1024;
constexpr char StreamMagic[3] = {'B', 'Z', 'h'};

}  // namespace

struct CBzip2Stream::Decoder {
  bz_stream z;
};

CBzip2Stream::CBzip2Stream() = default;
CBzip2Stream::~CBzip2Stream() { close(); }

bool CBzip2Stream::open(std::unique_ptr<CByteSource> source) {
  close();
  if (!source) return false;
  path_ = source->name();
  ended_ = failed_ = inputEnded_ = false;
  decoder_ = std::make_unique<Decoder>();
  std::memset(&decoder_->z, 0, sizeof decoder_->z);
  if (BZ2_bzDecompressInit(&decoder_->z, 0, 0) != BZ_OK) {
    decoder_.reset();
    return false;
  }
  decoding_ = true;
  input_.reset(new char[InputSize]);
  source_ = std::move(source);
  return true;
}

bool CBzip2Stream::create(const std::string& path, const StreamOptions& options) {
  close();
  path_ = path;
  ended_ = failed_ = false;
  int blockSize = options.level == StreamOptions::DefaultLevel ? DefaultBlockSize : options.level;
  if (blockSize < 1) blockSize = 1;
  if (blockSize > 9) blockSize = 9;
  file_ = platform::OpenFile(path, "wb");
  if (!file_) return false;
  std::setvbuf(file_, nullptr, _IOFBF, FileBufferSize);
  int error = BZ_OK;
  bz_ = BZ2_bzWriteOpen(&error, file_, blockSize, 0, WorkFactor);
  if (error != BZ_OK || !bz_) {
    bz_ = nullptr;
    std::fclose(file_);
    file_ = nullptr;
    return false;
  }
  return true;
}

bool CBzip2Stream::refill() {
  if (inputEnded_) return false;
  // What the library has not taken yet moves to the front.
  if (decoder_->z.avail_in > 0) std::memmove(input_.get(), decoder_->z.next_in, decoder_->z.avail_in);
  const int64_t n = source_->read(input_.get() + decoder_->z.avail_in, InputSize - decoder_->z.avail_in);
  decoder_->z.next_in = input_.get();
  if (n <= 0) {
    inputEnded_ = true;
    if (n < 0) failed_ = true;
    return false;
  }
  decoder_->z.avail_in += static_cast<unsigned>(n);
  return true;
}

bool CBzip2Stream::ensureInput(unsigned count) {
  while (decoder_->z.avail_in < count) {
    if (!refill()) return false;
  }
  return true;
}

int CBzip2Stream::readContent(void* buffer, int length) {
  if (!source_ || failed_) return -1;
  if (ended_ || length <= 0) return 0;
  char* out = static_cast<char*>(buffer);
  int delivered = 0;
  // A stream may end in the middle of a read; the next one goes on filling it.
  while (delivered < length && !ended_) {
    if (decoder_->z.avail_in == 0 && !refill()) {
      // The input ended inside a stream: the file was cut short.
      failed_ = true;
      break;
    }
    decoder_->z.next_out = out + delivered;
    decoder_->z.avail_out = static_cast<unsigned>(length - delivered);
    const int result = BZ2_bzDecompress(&decoder_->z);
    delivered = length - static_cast<int>(decoder_->z.avail_out);
    if (result == BZ_STREAM_END) {
      if (!nextStream()) {
        failed_ = true;
        break;
      }
    } else if (result != BZ_OK) {
      failed_ = true;
      break;
    }
  }
  if (failed_) return delivered > 0 ? delivered : -1;
  return delivered;
}

// After the end of a stream: the next stream begins right behind it (as parallel compressors
// and concatenated files have it), or the file ends, or only zero bytes follow (bzip2 itself
// tolerates those). Anything else behind the last stream is damage: false.
bool CBzip2Stream::nextStream() {
  BZ2_bzDecompressEnd(&decoder_->z);
  decoding_ = false;
  ensureInput(sizeof StreamMagic);
  if (decoder_->z.avail_in == 0) {
    ended_ = true;
    return !failed_;
  }
  if (decoder_->z.avail_in >= sizeof StreamMagic && std::memcmp(decoder_->z.next_in, StreamMagic, sizeof StreamMagic) == 0) {
    char* next = decoder_->z.next_in;
    const unsigned held = decoder_->z.avail_in;
    std::memset(&decoder_->z, 0, sizeof decoder_->z);
    if (BZ2_bzDecompressInit(&decoder_->z, 0, 0) != BZ_OK) return false;
    decoding_ = true;
    decoder_->z.next_in = next;
    decoder_->z.avail_in = held;
    return true;
  }
  for (;;) {
    for (unsigned i = 0; i < decoder_->z.avail_in; ++i) {
      if (decoder_->z.next_in[i] != 0) return false;
    }
    decoder_->z.avail_in = 0;
    if (!refill()) break;
  }
  ended_ = true;
  return !failed_;
}

int CBzip2Stream::writeContent(const void* buffer, int length) {
  if (!bz_ || failed_) return -1;
  if (length <= 0) return 0;
  int error = BZ_OK;
  BZ2_bzWrite(&error, static_cast<BZFILE*>(bz_), const_cast<void*>(buffer), length);
  if (error != BZ_OK) {
    failed_ = true;
    return -1;
  }
  return length;
}

bool CBzip2Stream::close() {
  if (source_) {
    if (decoding_) BZ2_bzDecompressEnd(&decoder_->z);
    decoding_ = false;
    decoder_.reset();
    input_.reset();
    source_.reset();
    return !failed_;   // damaged data was met
  }
  if (!file_) return true;
  BZFILE* bz = static_cast<BZFILE*>(bz_);
  bz_ = nullptr;
  int error = BZ_OK;
  BZ2_bzWriteClose(&error, bz, failed_ ? 1 : 0, nullptr, nullptr);
  bool ok = error == BZ_OK;
  if (!ok) {
    // The library frees its handle only once the file shows no error.
    std::clearerr(file_);
    BZ2_bzWriteClose(nullptr, bz, 1, nullptr, nullptr);
  }
  ok = !failed_ && ok;
  if (std::fclose(file_) != 0) ok = false;
  file_ = nullptr;
  return ok;
}

int64_t CBzip2Stream::sourcePosition() const {
  if (source_) return source_->position() - static_cast<int64_t>(decoder_->z.avail_in);
  return file_ ? platform::TellFile(file_) : -1;
}
