#include "engine/streams/bzip2_stream.h"

#include <cctype>
#include <cstring>
#include <string>

#include "platform/platform.h"

// On Windows the library's header brings windows.h along; it stays inside this file.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <bzlib.h>

namespace {

constexpr int DefaultBlockSize = 9;   // 900 000-byte blocks, as bzip2 -9
constexpr int WorkFactor = 30;        // the library's default
constexpr size_t FileBufferSize = 64 * 1024;

}  // namespace

CBzip2Stream::~CBzip2Stream() { close(); }

bool CBzip2Stream::open(const std::string& path, const char* mode) {
  close();
  path_ = path;
  writing_ = std::strchr(mode, 'w') != nullptr;
  ended_ = failed_ = false;
  int blockSize = DefaultBlockSize;
  for (const char* m = mode; *m; ++m) {
    if (std::isdigit(static_cast<unsigned char>(*m))) blockSize = *m - '0';
  }
  if (blockSize < 1) blockSize = 1;

  file_ = platform::OpenFile(path, writing_ ? "wb" : "rb");
  if (!file_) return false;
  std::setvbuf(file_, nullptr, _IOFBF, FileBufferSize);
  int error = BZ_OK;
  bz_ = writing_ ? BZ2_bzWriteOpen(&error, file_, blockSize, 0, WorkFactor)
                 : BZ2_bzReadOpen(&error, file_, 0, 0, nullptr, 0);
  if (error != BZ_OK || !bz_) {
    bz_ = nullptr;
    std::fclose(file_);
    file_ = nullptr;
    return false;
  }
  return true;
}

int CBzip2Stream::read(void* buffer, int length) {
  if (!file_ || writing_ || failed_) return -1;
  if (ended_ || length <= 0) return 0;
  int delivered = 0;
  char* out = static_cast<char*>(buffer);
  // A stream may end in the middle of a read; the next one goes on filling it.
  while (delivered < length && !ended_) {
    int error = BZ_OK;
    int n = BZ2_bzRead(&error, static_cast<BZFILE*>(bz_), out + delivered, length - delivered);
    if (error != BZ_OK && error != BZ_STREAM_END) {
      failed_ = true;
      return delivered > 0 ? delivered : -1;
    }
    delivered += n;
    if (error == BZ_STREAM_END && !nextStream()) {
      failed_ = true;
      return delivered > 0 ? delivered : -1;
    }
  }
  return delivered;
}

// After the end of a stream: the next stream begins right behind it (as parallel compressors
// and concatenated files have it), or the file ends, or only zero bytes follow (bzip2 itself
// tolerates those). Anything else behind the last stream is damage: false.
bool CBzip2Stream::nextStream() {
  int error = BZ_OK;
  void* unused = nullptr;
  int unusedCount = 0;
  BZ2_bzReadGetUnused(&error, static_cast<BZFILE*>(bz_), &unused, &unusedCount);
  if (error != BZ_OK) unusedCount = 0;
  std::string rest(static_cast<const char*>(unused), unusedCount > 0 ? unusedCount : 0);
  BZ2_bzReadClose(&error, static_cast<BZFILE*>(bz_));
  bz_ = nullptr;

  char more[BZ_MAX_UNUSED];
  while (rest.size() < 4) {
    size_t n = std::fread(more, 1, sizeof more, file_);
    if (n == 0) break;
    rest.append(more, n);
  }
  if (rest.empty()) {
    ended_ = true;
    return !std::ferror(file_);
  }
  if (rest.compare(0, 3, "BZh") == 0) {
    // The library copies what was read ahead of the stream into a buffer of its own, at most
    // BZ_MAX_UNUSED bytes; the rest goes back in front of the file's position.
    if (rest.size() > BZ_MAX_UNUSED) {
      if (!platform::SeekFile(file_, -static_cast<int64_t>(rest.size() - BZ_MAX_UNUSED), SEEK_CUR)) return false;
      rest.resize(BZ_MAX_UNUSED);
    }
    bz_ = BZ2_bzReadOpen(&error, file_, 0, 0, &rest[0], static_cast<int>(rest.size()));
    if (error != BZ_OK || !bz_) {
      bz_ = nullptr;
      return false;
    }
    return true;
  }
  for (;;) {
    if (rest.find_first_not_of('\0') != std::string::npos) return false;
    size_t n = std::fread(more, 1, sizeof more, file_);
    if (n == 0) break;
    rest.assign(more, n);
  }
  ended_ = true;
  return !std::ferror(file_);
}

int CBzip2Stream::write(const void* buffer, int length) {
  if (!bz_ || !writing_ || failed_) return -1;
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
  if (!file_) return true;
  BZFILE* bz = static_cast<BZFILE*>(bz_);
  bz_ = nullptr;
  int error = BZ_OK;
  bool ok = true;
  if (writing_) {
    BZ2_bzWriteClose(&error, bz, failed_ ? 1 : 0, nullptr, nullptr);
    if (error != BZ_OK) {
      ok = false;
      // The library frees its handle only once the file shows no error.
      std::clearerr(file_);
      BZ2_bzWriteClose(nullptr, bz, 1, nullptr, nullptr);
    }
    ok = !failed_ && ok;
  } else {
    // Between two streams of a file there is no library handle.
    if (bz) BZ2_bzReadClose(&error, bz);
    ok = !failed_;  // damaged data was met
  }
  if (std::fclose(file_) != 0 && writing_) ok = false;
  file_ = nullptr;
  return ok;
}

int64_t CBzip2Stream::sourcePosition() const { return file_ ? platform::TellFile(file_) : -1; }
