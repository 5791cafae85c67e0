// The one place that knows every stream kind: the compressions with their classes, the factory,
// and detection of the compression from a file's first bytes.
#include <cstdio>
#include <cstring>

#include "engine/streams/archive_file.h"
#include "engine/streams/archive_file_bzip2.h"
#include "engine/streams/archive_file_compress.h"
#include "engine/streams/archive_file_gzip.h"
#include "engine/streams/archive_file_plain.h"
#include "engine/streams/archive_file_rpm.h"
#include "platform/platform.h"

namespace {

struct StreamKind {
  int32_t compression;
  std::unique_ptr<CArchiveFile> (*make)();
};

template <class Stream>
std::unique_ptr<CArchiveFile> Make() {
  return std::make_unique<Stream>();
}

constexpr StreamKind Kinds[] = {
    {CompressionNone, Make<CArchiveFilePlain>},
    {CompressionGzip, Make<CArchiveFileGzip>},
    {CompressionLzw, Make<CArchiveFileCompress>},
    {CompressionBzip2, Make<CArchiveFileBzip2>},
};

std::unique_ptr<CArchiveFile> NewStream(int32_t compression) {
  for (const StreamKind& kind : Kinds) {
    if (kind.compression == compression) return kind.make();
  }
  return nullptr;
}

// Signatures looked at by detection.
constexpr int DetectBytes = 100;
constexpr unsigned char Bzip2StreamMagic[3] = {'B', 'Z', 'h'};   // then the block-size digit
constexpr unsigned char Bzip2BlockMagic[6] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
// A stream of no data: its end-of-stream mark follows the stream header directly.
constexpr unsigned char Bzip2EndMagic[6] = {0x17, 0x72, 0x45, 0x38, 0x50, 0x90};

// The file's first bytes; false when it cannot be opened. A short file leaves zeros behind its
// end, and they take part in the comparisons.
bool ReadHead(const std::string& path, unsigned char (&head)[DetectBytes]) {
  std::FILE* f = platform::OpenFile(path, "rb");
  if (!f) return false;
  std::memset(head, 0, sizeof head);
  (void)std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  return true;
}

int32_t CompressionOf(const unsigned char (&b)[DetectBytes]) {
  if (b[0] == 0x1F) {
    if (b[1] == 0x8B) return CompressionGzip;
    if (b[1] == 0x9D) return CompressionLzw;
    return CompressionNone;
  }
  if (IsRpmPackage(b, sizeof b)) return CompressionGzip;
  if (std::memcmp(b, Bzip2StreamMagic, sizeof Bzip2StreamMagic) == 0 &&
      (std::memcmp(b + 4, Bzip2BlockMagic, sizeof Bzip2BlockMagic) == 0 ||
       std::memcmp(b + 4, Bzip2EndMagic, sizeof Bzip2EndMagic) == 0)) {
    return CompressionBzip2;
  }
  return CompressionNone;
}

}  // namespace

std::unique_ptr<CArchiveFile> CreateArchiveFile(const std::string& path, const char* mode,
                                                int32_t compression) {
  std::unique_ptr<CArchiveFile> stream;
  if (compression == CompressionDetect) {
    // Writing with nothing to detect gives a plain file; reading detects (an unreadable file is
    // then left to the plain stream's open to refuse).
    unsigned char head[DetectBytes];
    if (!std::strchr(mode, 'r') || !ReadHead(path, head)) {
      stream = NewStream(CompressionNone);
    } else if (IsRpmPackage(head, sizeof head)) {
      stream = std::make_unique<CArchiveFileRpm>();
    } else {
      stream = NewStream(CompressionOf(head));
    }
  } else {
    stream = NewStream(compression);
  }
  if (!stream || !stream->open(path, mode)) return nullptr;
  return stream;
}

int32_t DetectCompression(const std::string& path) {
  unsigned char head[DetectBytes];
  if (!ReadHead(path, head)) return -1;
  return CompressionOf(head);
}
