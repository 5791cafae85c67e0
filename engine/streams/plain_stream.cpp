#include "engine/streams/plain_stream.h"

#include <cctype>
#include <string>

#include "platform/platform.h"

namespace {

// Readers above take a few hundred bytes at a time; a larger buffer turns them into few system
// calls.
constexpr size_t FileBufferSize = 64 * 1024;

}  // namespace

CPlainStream::~CPlainStream() { close(); }

bool CPlainStream::open(const std::string& path, const char* mode) {
  close();
  path_ = path;
  // Some C runtimes refuse mode letters they do not know, a level digit among them.
  std::string fopenMode;
  for (const char* m = mode; *m; ++m) {
    if (!std::isdigit(static_cast<unsigned char>(*m))) fopenMode += *m;
  }
  file_ = platform::OpenFile(path, fopenMode.c_str());
  if (!file_) return false;
  std::setvbuf(file_, nullptr, _IOFBF, FileBufferSize);
  readSize_ = -1;
  if (fopenMode.find('r') != std::string::npos && fopenMode.find('+') == std::string::npos &&
      platform::SeekFile(file_, 0, SEEK_END)) {
    readSize_ = platform::TellFile(file_);
    platform::SeekFile(file_, 0, SEEK_SET);
  }
  return true;
}

int CPlainStream::read(void* buffer, int length) {
  if (!file_) return -1;
  if (length <= 0) return 0;
  return static_cast<int>(std::fread(buffer, 1, static_cast<size_t>(length), file_));
}

int CPlainStream::write(const void* buffer, int length) {
  if (!file_) return -1;
  if (length <= 0) return 0;
  return static_cast<int>(std::fwrite(buffer, 1, static_cast<size_t>(length), file_));
}

int64_t CPlainStream::seek(int64_t offset, int origin) {
  if (!file_) return -1;
  if (origin == SEEK_CUR && offset > 0 && readSize_ >= 0) {
    const int64_t at = platform::TellFile(file_);
    if (at >= 0 && at + offset > readSize_) {
      platform::SeekFile(file_, 0, SEEK_END);
      return -1;
    }
  }
  return platform::SeekFile(file_, offset, origin) ? 0 : -1;
}

bool CPlainStream::close() {
  if (!file_) return true;
  bool ok = std::fclose(file_) == 0;
  file_ = nullptr;
  return ok;
}

int64_t CPlainStream::sourcePosition() const { return file_ ? platform::TellFile(file_) : -1; }
