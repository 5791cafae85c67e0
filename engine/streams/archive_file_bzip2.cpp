/*
 * Reads or writes one bzip2 stream by layering a libbz2 handle over a stdio file that this class
 * opens and closes itself. After open, read and write each refuse the other direction, and the
 * first library error sets a flag that makes later calls return -1. That flag also decides how
 * close ends the stream and what it reports.
 */
#include "engine/streams/archive_file_bzip2.h"

#include <cctype>
#include <cstring>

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

CArchiveFileBzip2::~CArchiveFileBzip2() { close(); }

bool CArchiveFileBzip2::open(const std::string& path, const char* mode) {
  // Must precede the resets below, since close still needs the previous stream's writing_ and
  // failed_.
  close();
  path_ = path;
  writing_ = std::strchr(mode, 'w') != nullptr;
  ended_ = failed_ = false;
  int blockSize = DefaultBlockSize;
  for (const char* m = mode; *m; ++m) {
    // The last digit wins: "wb15" gives 5.
    if (std::isdigit(static_cast<unsigned char>(*m))) blockSize = *m - '0';
  }
  if (blockSize < 1) blockSize = 1;

  file_ = platform::OpenFile(path, writing_ ? "wb" : "rb");
  if (!file_) return false;
  std::setvbuf(file_, nullptr, _IOFBF, FileBufferSize);
  int error = BZ_OK;
  bz_ = writing_ ? BZ2_bzWriteOpen(&error, file_, blockSize, 0, WorkFactor)
                 : BZ2_bzReadOpen(&error, file_, 0, 0, nullptr, 0);
  // On failure both pointers end up null, so close can test bz_ alone.
  if (error != BZ_OK || !bz_) {
    bz_ = nullptr;
    std::fclose(file_);
    file_ = nullptr;
    return false;
  }
  return true;
}

int CArchiveFileBzip2::read(void* buffer, int length) {
  if (!bz_ || writing_ || failed_) return -1;
  if (ended_ || length <= 0) return 0;
  int error = BZ_OK;
  int n = BZ2_bzRead(&error, static_cast<BZFILE*>(bz_), buffer, length);
  // The last bytes can arrive together with the end mark, so n is returned now and 0 from the next
  // call on.
  if (error == BZ_STREAM_END) {
    ended_ = true;
    return n;
  }
  if (error != BZ_OK) {
    failed_ = true;
    return -1;
  }
  return n;
}

int CArchiveFileBzip2::write(const void* buffer, int length) {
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

bool CArchiveFileBzip2::close() {
  if (!bz_) return true;
  BZFILE* bz = static_cast<BZFILE*>(bz_);
  bz_ = nullptr;
  int error = BZ_OK;
  bool ok = true;
  if (writing_) {
    // After a failed write the stream is abandoned, not finished.
    BZ2_bzWriteClose(&error, bz, failed_ ? 1 : 0, nullptr, nullptr);
    if (error != BZ_OK) {
      ok = false;
      // The library frees its handle only once the file shows no error.
      std::clearerr(file_);
      BZ2_bzWriteClose(nullptr, bz, 1, nullptr, nullptr);
    }
    ok = !failed_ && ok;
  } else {
    BZ2_bzReadClose(&error, bz);
    ok = !failed_;  // damaged data was met
  }
  if (std::fclose(file_) != 0 && writing_) ok = false;
  file_ = nullptr;
  return ok;
}

// Counts compressed bytes; when reading, it can run ahead of the data delivered, as libbz2 takes
// input in chunks.
int64_t CArchiveFileBzip2::sourcePosition() const { return file_ ? platform::TellFile(file_) : -1; }
