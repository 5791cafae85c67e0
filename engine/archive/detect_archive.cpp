// Detection of an archive's format on a peek at its first content bytes.
#include "engine/archive/detect_archive.h"

#include "engine/archive/formats.h"

std::optional<ArchiveFormat> DetectArchiveFormat(CStream& stream) {
  const unsigned char* head = nullptr;
  const int n = stream.peek(head, BidBytes);
  // A stream that fails at its first bytes (a damaged gzip file small enough to be checked
  // whole at once, a window past the limit) has no format to tell; taken for a file with no
  // container it would be "extracted" as an empty file.
  if (n < 0) return std::nullopt;
  return ArchiveFormat{BidForContainer(head, n), stream.compressionCode()};
}

std::optional<ArchiveFormat> DetectArchiveType(const std::string& path) {
  std::unique_ptr<CStream> stream = OpenStreamForReading(path);
  if (!stream) return std::nullopt;
  return DetectArchiveFormat(*stream);
}
