// The one place that knows every stream kind: the type codes with their compression and display
// name, the factory, and detection of the compression from a file's first bytes.
#include <cstdio>
#include <cstring>

#include "engine/streams/archive_file.h"
#include "engine/streams/archive_file_bzip2.h"
#include "engine/streams/archive_file_compress.h"
#include "engine/streams/archive_file_gzip.h"
#include "engine/streams/archive_file_plain.h"
#include "platform/platform.h"

namespace {

struct TypeEntry {
  int32_t type;
  int32_t compression;
  const char* name;   // at most 7 characters: the engine's buffers are 8 bytes
};

// "- gz-" has one blank and "-  z-" two; "cpiobz2" has no dot.
constexpr TypeEntry Types[] = {
    {TypeRaw, CompressionNone, "-----"},
    {TypeTar, CompressionNone, "-tar-"},
    {TypeTarGzip, CompressionGzip, "-tgz-"},
    {TypeTarCompress, CompressionLzw, "-taz-"},
    {TypeGzip, CompressionGzip, "- gz-"},
    {TypeCompress, CompressionLzw, "-  z-"},
    {TypeTarBzip2, CompressionBzip2, "-tbz-"},
    {TypeBzip2, CompressionBzip2, "-bz2-"},
    {TypeCpio + CompressionNone, CompressionNone, "cpio"},
    {TypeCpio + CompressionGzip, CompressionGzip, "cpio.gz"},
    {TypeCpio + CompressionLzw, CompressionLzw, "cpio.z"},
    {TypeCpio + CompressionBzip2, CompressionBzip2, "cpiobz2"},
    {TypeAr + CompressionNone, CompressionNone, "ar"},
    {TypeAr + CompressionGzip, CompressionGzip, "ar.gz"},
    {TypeAr + CompressionLzw, CompressionLzw, "ar.z"},
    {TypeAr + CompressionBzip2, CompressionBzip2, "ar.bz2"},
};

constexpr const char* InvalidTypeName = "-err-";   // also for TypeUnknown

const TypeEntry* FindType(int32_t type) {
  for (const TypeEntry& e : Types) {
    if (e.type == type) return &e;
  }
  return nullptr;
}

std::unique_ptr<CArchiveFile> NewStream(int32_t compression) {
  switch (compression) {
    case CompressionNone: return std::make_unique<CArchiveFilePlain>();
    case CompressionGzip: return std::make_unique<CArchiveFileGzip>();
    case CompressionLzw: return std::make_unique<CArchiveFileCompress>();
    case CompressionBzip2: return std::make_unique<CArchiveFileBzip2>();
    default: return nullptr;
  }
}

// Signatures looked at by DetectCompression.
constexpr int DetectBytes = 100;
constexpr unsigned char RpmLeadMagic[4] = {0xED, 0xAB, 0xEE, 0xDB};
constexpr unsigned char Bzip2StreamMagic[3] = {'B', 'Z', 'h'};   // then the block-size digit
constexpr unsigned char Bzip2BlockMagic[6] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
// A stream of no data: its end-of-stream mark follows the stream header directly.
constexpr unsigned char Bzip2EndMagic[6] = {0x17, 0x72, 0x45, 0x38, 0x50, 0x90};

}  // namespace

std::unique_ptr<CArchiveFile> CreateArchiveFile(const std::string& path, const char* mode,
                                                int32_t type) {
  int32_t compression;
  if (type == TypeUnknown) {
    // Writing with no type gives a plain file; reading detects (an unreadable file is then
    // left to the plain stream's open to refuse).
    compression = std::strchr(mode, 'r') ? DetectCompression(path) : CompressionNone;
    if (compression < 0) compression = CompressionNone;
  } else {
    const TypeEntry* entry = FindType(type);
    if (!entry) return nullptr;
    compression = entry->compression;
  }
  std::unique_ptr<CArchiveFile> stream = NewStream(compression);
  if (!stream || !stream->open(path, mode)) return nullptr;
  return stream;
}

int32_t DetectCompression(const std::string& path) {
  std::FILE* f = platform::OpenFile(path, "rb");
  if (!f) return -1;
  // A short file leaves zeros behind its end, and they take part in the comparisons.
  unsigned char b[DetectBytes] = {};
  (void)std::fread(b, 1, sizeof b, f);
  std::fclose(f);

  if (b[0] == 0x1F) {
    if (b[1] == 0x8B) return CompressionGzip;
    if (b[1] == 0x9D) return CompressionLzw;
    return CompressionNone;
  }
  if (std::memcmp(b, RpmLeadMagic, sizeof RpmLeadMagic) == 0) return CompressionGzip;
  if (std::memcmp(b, Bzip2StreamMagic, sizeof Bzip2StreamMagic) == 0 &&
      (std::memcmp(b + 4, Bzip2BlockMagic, sizeof Bzip2BlockMagic) == 0 ||
       std::memcmp(b + 4, Bzip2EndMagic, sizeof Bzip2EndMagic) == 0)) {
    return CompressionBzip2;
  }
  return CompressionNone;
}

bool ArchiveTypeName(int32_t type, char* buffer, size_t length) {
  if (length < 6) return false;
  const TypeEntry* entry = FindType(type);
  std::strncpy(buffer, entry ? entry->name : InvalidTypeName, length);
  return true;
}
