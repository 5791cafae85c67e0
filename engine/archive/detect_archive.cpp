// Archive kind detection: the compression from the file's first bytes (the stream factory), the
// container from the first 512 decompressed bytes.
#include <cstring>

#include "engine/archive/archive.h"
#include "engine/archive/tar_layout.h"
#include "engine/archive/header_fields.h"
#include "engine/archive/detect_archive.h"

namespace {

constexpr int CpioHeaderSize = 110;
// The signature and the first member header up to its terminator.
constexpr int ArProbeSize = 68;
constexpr int ArTerminatorOffset = 66;

bool IsTarHeader(const unsigned char* block, int n) {
  return n >= tar::BlockSize &&
         header::Number(block + tar::ChecksumOffset, tar::ChecksumWidth, 8) == int64_t{TarChecksum(block)};
}

bool IsCpioHeader(const unsigned char* block, int n) {
  return n >= CpioHeaderSize &&
         (std::memcmp(block, "070701", 6) == 0 || std::memcmp(block, "070702", 6) == 0);
}

bool IsArArchive(const unsigned char* block, int n) {
  return n >= ArProbeSize &&
         (std::memcmp(block, "!<arch>\n", 8) == 0 || std::memcmp(block, "!<bout>\n", 8) == 0) &&
         block[ArTerminatorOffset] == 0x60 && block[ArTerminatorOffset + 1] == 0x0A;
}

int32_t TarType(int compression) {
  switch (compression) {
    case CompressionGzip: return TypeTarGzip;
    case CompressionLzw: return TypeTarCompress;
    case CompressionBzip2: return TypeTarBzip2;
    default: return TypeTar;
  }
}

}  // namespace

int32_t DetectArchiveType(const std::string& path) {
  std::unique_ptr<CArchiveFile> stream = CreateArchiveFile(path, "rb", TypeUnknown);
  if (!stream) return -1;
  int compression = stream->compressionCode();
  unsigned char block[tar::BlockSize] = {};
  int n = stream->read(block, tar::BlockSize);
  // A stream that fails at its first bytes (a damaged gzip file small enough to be checked
  // whole at once) is as unreadable as one that does not open; taken for a file with no
  // container it would be "extracted" as an empty file.
  if (n < 0) return -1;
  if (IsTarHeader(block, n)) return TarType(compression);
  if (IsCpioHeader(block, n)) return TypeCpio + compression;
  if (IsArArchive(block, n)) return TypeAr + compression;
  return compression;
}
