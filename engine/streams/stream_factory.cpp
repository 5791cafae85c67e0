// The one place that knows every stream kind: the compressions with their classes, the factory,
// and detection of the compression from a file's first bytes.
#include <cstdio>
#include <cstring>

#include "engine/streams/stream.h"
#include "engine/streams/bzip2_stream.h"
#include "engine/streams/compress_stream.h"
#include "engine/streams/gzip_stream.h"
#include "engine/streams/plain_stream.h"
#include "engine/streams/rpm_stream.h"
#include "platform/platform.h"

namespace {

struct StreamKind {
  int32_t compression;
  std::unique_ptr<CStream> (*make)();
};

template <class Stream>
std::unique_ptr<CStream> Make() {
  return std::make_unique<Stream>();
}

constexpr StreamKind Kinds[] = {
    {CompressionNone, Make<CPlainStream>},
    {CompressionGzip, Make<CGzipStream>},
    {CompressionLzw, Make<CCompressStream>},
    {CompressionBzip2, Make<CBzip2Stream>},
};

std::unique_ptr<CStream> NewStream(int32_t compression) {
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

std::unique_ptr<CStream> CreateStream(const std::string& path, const char* mode,
                                                int32_t compression) {
  std::unique_ptr<CStream> stream;
  if (compression == CompressionDetect) {
    // Writing with nothing to detect gives a plain file; reading detects (an unreadable file is
    // then left to the plain stream's open to refuse).
    unsigned char head[DetectBytes];
    if (!std::strchr(mode, 'r') || !ReadHead(path, head)) {
      stream = NewStream(CompressionNone);
    } else if (IsRpmPackage(head, sizeof head)) {
      stream = std::make_unique<CRpmStream>();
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
