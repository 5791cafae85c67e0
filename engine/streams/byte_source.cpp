// The buffered descriptor under every reading stream.
#include "engine/streams/byte_source.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"

std::unique_ptr<CByteSource> CByteSource::Open(const std::string& path) {
  // "-" is standard input, read from where it stands and left open for the process.
  if (platform::IsStandardStreamName(path)) return FromDescriptor(platform::StandardInputDescriptor(), path, false);
  const int fd = platform::OpenReadDescriptor(path);
  if (fd < 0) return nullptr;
  return std::unique_ptr<CByteSource>(new CByteSource(fd, path, true));
}

std::unique_ptr<CByteSource> CByteSource::FromDescriptor(int fd, std::string name, bool closeWhenDone) {
  if (fd < 0) return nullptr;
  return std::unique_ptr<CByteSource>(new CByteSource(fd, std::move(name), closeWhenDone));
}

CByteSource::CByteSource(int fd, std::string name, bool closeWhenDone)
    : fd_(fd), closeWhenDone_(closeWhenDone), name_(std::move(name)),
      buffer_(new unsigned char[BufferSize]) {
  // Only a regular file has a length, and only its offset is worth keeping: a pipe is read from
  // wherever it stands, and positions count from there.
  const int64_t fileLength = platform::RegularFileLength(fd_);
  const int64_t at = fileLength >= 0 ? platform::DescriptorOffset(fd_) : -1;
  if (fileLength >= 0 && at >= 0) {
    origin_ = at;
    length_ = std::max<int64_t>(fileLength - at, 0);
  }
}

CByteSource::~CByteSource() {
  if (closeWhenDone_) platform::CloseDescriptor(fd_);
}

// One system call's worth, or many for more than a call may carry; the count, 0 at the end, -1
// on failure. Never asks again once the descriptor said it ended, so that a terminal's end of
// input is taken at its word.
int64_t CByteSource::readDescriptor(void* buffer, int64_t length) {
  if (ended_ || failed_ || length <= 0) return 0;
  const int64_t n = platform::ReadDescriptor(fd_, buffer, static_cast<size_t>(length));
  if (n < 0) {
    failed_ = true;
    return -1;
  }
  if (n == 0) ended_ = true;
  descriptorAt_ += n;
  return n;
}

void CByteSource::fill(int want) {
  want = std::min(want, BufferSize);
  if (end_ - begin_ >= want) return;
  if (BufferSize - begin_ < want) {
    // Too little room behind: what is held moves to the front (the bytes consumed go).
    std::memmove(buffer_.get(), buffer_.get() + begin_, static_cast<size_t>(end_ - begin_));
    end_ -= begin_;
    begin_ = 0;
  }
  while (end_ - begin_ < want) {
    const int64_t n = readDescriptor(buffer_.get() + end_, BufferSize - end_);
    if (n <= 0) break;
    end_ += static_cast<int>(n);
  }
}

int64_t CByteSource::read(void* buffer, int64_t length) {
  if (length <= 0) return failed_ ? -1 : 0;
  auto* out = static_cast<unsigned char*>(buffer);
  int64_t delivered = 0;
  while (delivered < length) {
    if (begin_ < end_) {
      const int n = static_cast<int>(std::min<int64_t>(end_ - begin_, length - delivered));
      std::memcpy(out + delivered, buffer_.get() + begin_, static_cast<size_t>(n));
      begin_ += n;
      delivered += n;
      continue;
    }
    // A large read goes straight to the caller's buffer: a decoder's input of 128 KiB is no
    // reason to copy it once more.
    if (length - delivered >= BufferSize) {
      begin_ = end_ = 0;
      const int64_t n = readDescriptor(out + delivered, length - delivered);
      if (n <= 0) break;
      delivered += n;
      continue;
    }
    begin_ = end_ = 0;
    fill(static_cast<int>(length - delivered));
    if (begin_ == end_) break;
  }
  if (delivered == 0 && failed_) return -1;
  return delivered;
}

int CByteSource::peek(const unsigned char*& data, int length) {
  length = std::clamp(length, 0, BufferSize);
  fill(length);
  data = buffer_.get() + begin_;
  return std::min(end_ - begin_, length);
}

int64_t CByteSource::skip(int64_t count) {
  if (count <= 0) return failed_ ? -1 : 0;
  const int64_t held = std::min<int64_t>(end_ - begin_, count);
  begin_ += static_cast<int>(held);
  int64_t passed = held;
  if (passed == count) return passed;
  if (seekable()) {
    // Past the end the skip stops there: what lay behind the end was not passed over.
    const int64_t target = std::min(position() + (count - passed), std::max(length_, position()));
    const int64_t from = position();
    if (target > from) {
      if (!platform::SeekDescriptor(fd_, origin_ + target)) {
        failed_ = true;
        return passed > 0 ? passed : -1;
      }
      begin_ = end_ = 0;
      descriptorAt_ = target;
      passed += target - from;
    }
    return passed;
  }
  while (passed < count) {
    begin_ = end_ = 0;
    fill(static_cast<int>(std::min<int64_t>(count - passed, BufferSize)));
    if (begin_ == end_) break;
    const int n = static_cast<int>(std::min<int64_t>(end_ - begin_, count - passed));
    begin_ += n;
    passed += n;
  }
  if (passed == 0 && failed_) return -1;
  return passed;
}

bool CByteSource::seekTo(int64_t offset) {
  if (offset < 0) return false;
  // Within what the buffer still holds, consumed bytes included, even a pipe can go back.
  const int64_t bufferStart = descriptorAt_ - end_;
  if (offset >= bufferStart && offset <= descriptorAt_) {
    begin_ = static_cast<int>(offset - bufferStart);
    return true;
  }
  if (!seekable() || !platform::SeekDescriptor(fd_, origin_ + offset)) return false;
  begin_ = end_ = 0;
  descriptorAt_ = offset;
  ended_ = false;
  return true;
}

bool CByteSource::readAt(int64_t offset, void* buffer, size_t length) {
  if (!seekable() || offset < 0 || failed_) return false;
  bool whole = platform::SeekDescriptor(fd_, origin_ + offset);
  auto* out = static_cast<unsigned char*>(buffer);
  size_t got = 0;
  while (whole && got < length) {
    const int64_t n = platform::ReadDescriptor(fd_, out + got, length - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  whole = whole && got == length;
  // Back to where the buffered bytes end, so that the next read follows them.
  if (!platform::SeekDescriptor(fd_, origin_ + descriptorAt_)) failed_ = true;
  return whole && !failed_;
}
