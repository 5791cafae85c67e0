#include "engine/streams/gzip_stream.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "engine/streams/gzip_block_writer.h"
#include "engine/streams/gzip_member_reader.h"
#include "platform/platform.h"

namespace {

// gzip member header (RFC 1952).
constexpr int Magic1 = 0x1F, Magic2 = 0x8B;
constexpr int FlagHeaderCrc = 0x02, FlagExtra = 0x04, FlagName = 0x08,
              FlagComment = 0x10, FlagsReserved = 0xE0;
constexpr int TrailerLengthBytes = 4;   // the last field: uncompressed length mod 2^32

// A stored name longer than this is no usable file name; the rest up to the NUL is skipped,
// so that a header without a terminator cannot make the name as large as the file.
constexpr size_t MaxStoredName = 32 * 1024;

class CFileCloser {
public:
  explicit CFileCloser(std::FILE* f) : f_(f) {}
  ~CFileCloser() {
    if (f_) std::fclose(f_);
  }
  CFileCloser(const CFileCloser&) = delete;
  CFileCloser& operator=(const CFileCloser&) = delete;

private:
  std::FILE* f_;
};

// Reads n bytes as a little-endian number; false when the file ends first.
bool ReadLittleEndian(std::FILE* f, int n, uint32_t& out) {
  unsigned char b[4];
  if (std::fread(b, 1, static_cast<size_t>(n), f) != static_cast<size_t>(n)) return false;
  out = 0;
  for (int i = n - 1; i >= 0; --i) out = (out << 8) | b[i];
  return true;
}

// Reads up to a NUL or the end of the file, keeping at most keep bytes in out (if given).
void ReadZeroTerminated(std::FILE* f, std::string* out, size_t keep) {
  int c;
  while ((c = std::getc(f)) != EOF && c != 0) {
    if (out && out->size() < keep) *out += static_cast<char>(c);
  }
}

// The level digit of a write mode ("wb9"); zlib's default without one.
int LevelOfMode(const char* mode) {
  for (const char* p = mode; *p; ++p) {
    if (*p >= '0' && *p <= '9') return *p - '0';
  }
  return Z_DEFAULT_COMPRESSION;
}

}  // namespace

CGzipStream::CGzipStream() = default;
CGzipStream::~CGzipStream() { close(); }

bool CGzipStream::open(const std::string& path, const char* mode) {
  close();
  path_ = path;
  return std::strchr(mode, 'r') ? openAt(path, 0) : openForWriting(path, mode);
}

bool CGzipStream::openAt(const std::string& path, int64_t offset) {
  close();
  path_ = path;
  int fd = platform::OpenReadDescriptor(path);
  if (fd < 0) return false;
  if (offset > 0 && !platform::SeekDescriptor(fd, offset)) {
    platform::CloseDescriptor(fd);
    return false;
  }
  if (!inspectHeader(offset)) {
    platform::CloseDescriptor(fd);
    return false;
  }
  reader_ = std::make_unique<CGzipMemberReader>(fd, offset);
  if (!reader_->valid()) {
    reader_.reset();
    return false;
  }
  return true;
}

bool CGzipStream::openForWriting(const std::string& path, const char* mode) {
  int fd = platform::CreateWriteDescriptor(path);
  if (fd < 0) return false;
  auto writer = std::make_unique<CGzipBlockWriter>(
      [fd](const unsigned char* data, size_t length) {
        return platform::WriteDescriptor(fd, data, length);
      },
      LevelOfMode(mode));
  if (!writer->valid()) {
    platform::CloseDescriptor(fd);
    return false;
  }
  writer_ = std::move(writer);
  fd_ = fd;
  setThreads(0);
  return true;
}

void CGzipStream::setThreads(int threads) {
  if (!writer_) return;
  if (threads <= 0) threads = std::min(platform::ProcessorCount(), DefaultMaxThreads);
  writer_->setThreads(threads);
}

// Reads the member header at offset with a reader of its own (zlib keeps what it parses to
// itself). False only when the bytes there are no gzip member or end before the flag byte.
bool CGzipStream::inspectHeader(int64_t offset) {
  std::FILE* f = platform::OpenFile(path_, "rb");
  if (!f) return false;
  CFileCloser closer(f);
  if (offset > 0 && !platform::SeekFile(f, offset, SEEK_SET)) return false;

  int id1 = std::getc(f);
  int id2 = std::getc(f);
  if (id1 != Magic1 || id2 != Magic2) return false;
  int method = std::getc(f);
  int flags = std::getc(f);
  if (method == EOF || flags == EOF) return false;

  // With a header CRC or flags this reader does not know, the header is left to zlib alone.
  if (flags & (FlagHeaderCrc | FlagsReserved)) return true;

  uint32_t mtime;
  if (!ReadLittleEndian(f, 4, mtime)) return true;
  storedTime_ = static_cast<int32_t>(mtime);
  if (std::getc(f) == EOF || std::getc(f) == EOF) return true;   // extra flags, system

  if (flags & FlagExtra) {
    uint32_t extraLength;
    if (!ReadLittleEndian(f, 2, extraLength)) return true;
    if (extraLength > 0 && !platform::SeekFile(f, extraLength, SEEK_CUR)) return true;
  }
  if (flags & FlagName) ReadZeroTerminated(f, &storedName_, MaxStoredName);
  if (flags & FlagComment) ReadZeroTerminated(f, nullptr, 0);

  uint32_t length;
  if (platform::SeekFile(f, -TrailerLengthBytes, SEEK_END) &&
      ReadLittleEndian(f, TrailerLengthBytes, length)) {
    uncompressed_ = static_cast<int32_t>(length);
  }
  return true;
}

int CGzipStream::read(void* buffer, int length) {
  if (!reader_) return -1;
  if (length <= 0) return 0;
  const int64_t n = reader_->read(buffer, length);
  // A member cut short delivers what it holds as if the content ended there: the read after
  // its last bytes is the failure. (A file cut before its first byte of content opens as an
  // empty single file, whose close tells.)
  if (n == 0 && reader_->truncated() && reader_->position() > 0) return -1;
  return static_cast<int>(n);
}

int CGzipStream::write(const void* buffer, int length) {
  if (!writer_) return -1;
  if (length <= 0) return 0;
  return writer_->write(buffer, static_cast<size_t>(length)) ? length : -1;
}

// A written stream moves only forward, over zeros, as zlib's gzseek does.
int64_t CGzipStream::seekWriting(int64_t offset, int origin) {
  const int64_t position = static_cast<int64_t>(writer_->position());
  const int64_t target = origin == SEEK_SET ? offset : origin == SEEK_CUR ? position + offset : -1;
  if (target < position) return -1;
  static const unsigned char zeros[4096] = {};
  for (int64_t left = target - position; left > 0; left -= static_cast<int64_t>(sizeof zeros)) {
    if (!writer_->write(zeros, static_cast<size_t>(std::min<int64_t>(left, sizeof zeros)))) return -1;
  }
  return target;
}

int64_t CGzipStream::seek(int64_t offset, int origin) {
  if (writer_) return seekWriting(offset, origin);
  if (!reader_) return -1;
  const int64_t position = static_cast<int64_t>(reader_->position());
  const int64_t target = origin == SEEK_SET ? offset : origin == SEEK_CUR ? position + offset : -1;
  if (target < 0 || !reader_->seekTo(static_cast<uint64_t>(target))) return -1;
  return target;
}

bool CGzipStream::close() {
  if (writer_) {
    bool finished = writer_->finish();
    writer_.reset();
    if (!platform::CloseDescriptor(fd_)) finished = false;
    fd_ = -1;
    return finished;
  }
  if (!reader_) return true;
  reader_->close();
  const bool whole = !reader_->truncated();
  reader_.reset();
  return whole;
}

int64_t CGzipStream::sourcePosition() const { return reader_ ? reader_->sourcePosition() : -1; }
