// The plain stream: the source's bytes as they are, or a buffered file written.
#include "engine/streams/plain_stream.h"

#include "engine/streams/byte_source.h"
#include "platform/platform.h"

namespace {

// Writers hand over a tar block at a time; a larger buffer turns them into few system calls.
constexpr size_t FileBufferSize = 64 * 1024;

}  // namespace

CPlainStream::~CPlainStream() { close(); }

bool CPlainStream::open(std::unique_ptr<CByteSource> source) {
  close();
  if (!source) return false;
  source_ = std::move(source);
  path_ = source_->name();
  start_ = source_->position();
  return true;
}

bool CPlainStream::create(const std::string& path) {
  close();
  path_ = path;
  file_ = platform::OpenFile(path, "wb");
  if (!file_) return false;
  std::setvbuf(file_, nullptr, _IOFBF, FileBufferSize);
  return true;
}

int CPlainStream::readContent(void* buffer, int length) {
  if (!source_) return -1;
  if (length <= 0) return 0;
  return static_cast<int>(source_->read(buffer, length));
}

int CPlainStream::writeContent(const void* buffer, int length) {
  if (!file_) return -1;
  if (length <= 0) return 0;
  return static_cast<int>(std::fwrite(buffer, 1, static_cast<size_t>(length), file_));
}

int64_t CPlainStream::seekContent(int64_t target) {
  if (file_) return platform::SeekFile(file_, target, SEEK_SET) ? target : -1;
  if (!source_) return -1;
  const int64_t here = contentPosition();
  if (target > here) {
    const int64_t passed = source_->skip(target - here);
    return passed < 0 ? -1 : here + passed;
  }
  return source_->seekTo(start_ + target) ? target : here;
}

int64_t CPlainStream::contentLength() const {
  if (!source_ || source_->length() < 0) return -1;
  return source_->length() - start_;
}

bool CPlainStream::canSeekBack() const { return file_ || (source_ && source_->seekable()); }
bool CPlainStream::readsAPipe() const { return source_ && !source_->seekable(); }

bool CPlainStream::close() {
  source_.reset();
  if (!file_) return true;
  // A write that failed on the way dropped bytes the file never got, even where the last flush
  // had nothing left to fail on.
  const bool lost = std::ferror(file_) != 0;
  bool ok = std::fclose(file_) == 0 && !lost;
  file_ = nullptr;
  return ok;
}

int64_t CPlainStream::sourcePosition() const {
  if (source_) return source_->position();
  return file_ ? platform::TellFile(file_) : -1;
}
