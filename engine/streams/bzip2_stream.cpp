#include "engine/streams/bzip2_stream.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "engine/streams/bzip2_block_reader.h"
#include "engine/streams/bzip2_block_writer.h"
#include "platform/platform.h"

namespace {

constexpr int DefaultLevel = 9;   // 900 000-byte blocks, as bzip2 -9

int LevelOfMode(const char* mode) {
  int level = DefaultLevel;
  for (const char* m = mode; *m; ++m) {
    if (std::isdigit(static_cast<unsigned char>(*m))) level = *m - '0';
  }
  return std::max(level, 1);
}

}  // namespace

CBzip2Stream::CBzip2Stream() = default;
CBzip2Stream::~CBzip2Stream() { close(); }

bool CBzip2Stream::open(const std::string& path, const char* mode) {
  close();
  path_ = path;
  writing_ = std::strchr(mode, 'w') != nullptr;
  if (!writing_) {
    fd_ = platform::OpenReadDescriptor(path);
    return fd_ >= 0;
  }
  fd_ = platform::CreateWriteDescriptor(path);
  if (fd_ < 0) return false;
  const int fd = fd_;
  writer_ = std::make_unique<CBzip2BlockWriter>(
      [fd](const unsigned char* data, size_t length) { return platform::WriteDescriptor(fd, data, length); },
      LevelOfMode(mode));
  setThreads(threads_);
  return true;
}

void CBzip2Stream::setThreads(int threads) {
  threads_ = threads;
  if (threads <= 0) threads = std::min(platform::ProcessorCount(), DefaultMaxThreads);
  if (writer_) writer_->setThreads(threads);
}

int CBzip2Stream::read(void* buffer, int length) {
  if (fd_ < 0 || writing_) return -1;
  if (length <= 0) return 0;
  if (!reader_) {
    // Made at the first read, so that the threads given after opening count.
    const int fd = fd_;
    const int threads = threads_ > 0 ? threads_ : std::min(platform::ProcessorCount(), DefaultMaxThreads);
    reader_ = std::make_unique<CBzip2BlockReader>(
        [fd](void* data, size_t size) { return platform::ReadDescriptor(fd, data, size); }, threads);
  }
  return static_cast<int>(reader_->read(buffer, static_cast<size_t>(length)));
}

int CBzip2Stream::write(const void* buffer, int length) {
  if (!writer_) return -1;
  if (length <= 0) return 0;
  return writer_->write(buffer, static_cast<size_t>(length)) ? length : -1;
}

bool CBzip2Stream::close() {
  if (fd_ < 0) return true;
  bool ok = true;
  if (writer_) {
    ok = writer_->finish();
    writer_.reset();
  }
  if (reader_) {
    reader_->close();
    ok = !reader_->damaged();
    reader_.reset();
  }
  if (!platform::CloseDescriptor(fd_) && writing_) ok = false;
  fd_ = -1;
  return ok;
}

int64_t CBzip2Stream::sourcePosition() const {
  if (writing_ || fd_ < 0) return -1;
  return reader_ ? static_cast<int64_t>(reader_->sourcePosition()) : 0;
}
