#include "engine/streams/archive_file_gzip.h"

#include <zlib.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace {

// gzip member header (RFC 1952).
constexpr int Magic1 = 0x1F, Magic2 = 0x8B;
constexpr int FlagHeaderCrc = 0x02, FlagExtra = 0x04, FlagName = 0x08,
              FlagComment = 0x10, FlagsReserved = 0xE0;
constexpr int TrailerLengthBytes = 4;   // the last field: uncompressed length mod 2^32

// zlib's own buffers are 8 KiB; larger ones halve the calls into deflate and the system.
constexpr unsigned LibraryBufferSize = 128 * 1024;

// A stored name longer than this is no usable file name; the rest up to the NUL is skipped,
// so that a header without a terminator cannot make the name as large as the file.
constexpr size_t MaxStoredName = 32 * 1024;

// zlib's offsets are a long, 32-bit on Windows: skip in pieces that cannot overflow it, even
// added to a skip zlib still holds pending.
constexpr int64_t MaxSeekStep = 0x3FFFFFFF;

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

}  // namespace

CArchiveFileGzip::~CArchiveFileGzip() { close(); }

bool CArchiveFileGzip::open(const std::string& path, const char* mode) {
  close();
  path_ = path;
  return std::strchr(mode, 'r') ? openAt(path, 0) : openForWriting(path, mode);
}

bool CArchiveFileGzip::openAt(const std::string& path, int64_t offset) {
  close();
  path_ = path;
  int fd = platform::OpenReadDescriptor(path);
  if (fd < 0) return false;
  if (offset > 0 && !platform::SeekDescriptor(fd, offset)) {
    platform::CloseDescriptor(fd);
    return false;
  }
  gz_ = gzdopen(fd, "rb");
  if (!gz_) {
    platform::CloseDescriptor(fd);
    return false;
  }
  gzbuffer(gz_, LibraryBufferSize);
  if (!inspectHeader(offset)) {
    gzclose(gz_);
    gz_ = nullptr;
    return false;
  }
  return true;
}

bool CArchiveFileGzip::openForWriting(const std::string& path, const char* mode) {
  int fd = platform::CreateWriteDescriptor(path);
  if (fd < 0) return false;
  gz_ = gzdopen(fd, mode);
  if (!gz_) {
    platform::CloseDescriptor(fd);
    return false;
  }
  gzbuffer(gz_, LibraryBufferSize);
  return true;
}

// Reads the member header at offset with a reader of its own (zlib keeps what it parses to
// itself). False only when the bytes there are no gzip member or end before the flag byte.
bool CArchiveFileGzip::inspectHeader(int64_t offset) {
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

int CArchiveFileGzip::read(void* buffer, int length) {
  if (!gz_) return -1;
  if (length <= 0) return 0;
  const int n = gzread(gz_, buffer, static_cast<unsigned>(length));
  if (n == 0 && gztell(gz_) > 0) {
    // zlib delivers what a member cut short holds as if the content ended there, and tells of
    // the cut only in its error state: the read after the last bytes is the failure. (A file
    // cut before its first byte of content opens as an empty single file, whose close tells.)
    int error = Z_OK;
    gzerror(gz_, &error);
    if (error == Z_BUF_ERROR) return -1;
  }
  return n;
}

int CArchiveFileGzip::write(const void* buffer, int length) {
  if (!gz_) return -1;
  if (length <= 0) return 0;
  int n = gzwrite(gz_, buffer, static_cast<unsigned>(length));
  return n == length ? n : -1;
}

int64_t CArchiveFileGzip::seek(int64_t offset, int origin) {
  if (!gz_) return -1;
  if (origin == SEEK_SET) {
    z_off_t first = static_cast<z_off_t>(offset < MaxSeekStep ? offset : MaxSeekStep);
    if (offset < 0 || gzseek(gz_, first, SEEK_SET) == -1) return -1;
    offset -= first;
  } else if (origin != SEEK_CUR) {
    return -1;
  }
  int64_t position = 0;
  do {
    z_off_t step = static_cast<z_off_t>(offset < MaxSeekStep ? offset : MaxSeekStep);
    if (offset < -MaxSeekStep) step = static_cast<z_off_t>(-MaxSeekStep);
    position = gzseek(gz_, step, SEEK_CUR);
    if (position == -1) {
      // Past 2 GiB a 32-bit position wraps and can read as -1 after a successful forward
      // skip; a real failure leaves zlib in an error state.
      int error = Z_OK;
      gzerror(gz_, &error);
      if (step < 0 || (error != Z_OK && error != Z_BUF_ERROR)) return -1;
      position = 0;
    }
    offset -= step;
  } while (offset != 0);
  return position;
}

bool CArchiveFileGzip::close() {
  if (!gz_) return true;
  int result = gzclose(gz_);
  gz_ = nullptr;
  return result == Z_OK;
}

int64_t CArchiveFileGzip::sourcePosition() const { return gz_ ? static_cast<int64_t>(gzoffset(gz_)) : -1; }
