// CArchive: opening and closing. The entry walk is archive_read.cpp.
#include "engine/archive/archive.h"

#include "engine/archive/detect_archive.h"
#include "engine/archive/formats.h"
#include "engine/streams/byte_source.h"

CArchive::CArchive() = default;

CArchive::~CArchive() { close(); }

bool CArchive::open(const std::string& path, Container container, const StreamOptions& options) {
  if (stream) close();
  format = ArchiveFormat{container, options.compression};
  stream = CreateStream(path, options);
  return stream != nullptr;
}

bool CArchive::openForReading(const std::string& path) {
  return openForReading(CByteSource::Open(path));
}

bool CArchive::openForReading(std::unique_ptr<CByteSource> source) {
  if (stream) close();
  std::unique_ptr<CStream> opened = OpenStreamForReading(std::move(source));
  if (!opened) return false;
  std::optional<ArchiveFormat> detected = DetectArchiveFormat(*opened);
  if (!detected) return false;
  if (detected->container == Container::None && detected->compression == CompressionCode::None) return false;
  format = *detected;
  stream = std::move(opened);
  return true;
}

bool CArchive::close() {
  bool finished = true;
  if (stream) {
    // A written stream's last bytes (and the gzip trailer) reach the file only here.
    if (!stream->close()) finished = false;
    stream.reset();
  }
  reader_.reset();
  return finished;
}
