// CArchive: opening and closing, and what the archive tells of its stream. The entry walk is
// archive_read.cpp.
#include "engine/archive/archive.h"

#include "engine/archive/detect_archive.h"
#include "engine/archive/formats.h"
#include "engine/streams/read_ahead.h"

CArchive::CArchive() = default;

CArchive::~CArchive() { close(); }

bool CArchive::open(const std::string& path, const char* mode, const ArchiveFormat& archiveFormat) {
  if (stream) close();
  format = archiveFormat;
  stream = CreateStream(path, mode, format.compression);
  return stream != nullptr;
}

bool CArchive::openForReading(const std::string& path) {
  if (stream) close();
  std::optional<ArchiveFormat> detected = DetectArchiveType(path);
  if (!detected) return false;
  if (detected->container == Container::None && detected->compression == CompressionNone) return false;
  format = *detected;
  // Detected again by the factory, which alone knows what lies in front of the compressed
  // stream (an RPM package's lead and headers); a file that changed in between is not read.
  stream = CreateStream(path, "rb", CompressionDetect);
  if (stream && stream->compressionCode() != format.compression) close();
  return stream != nullptr;
}

bool CArchive::close() {
  bool finished = true;
  if (stream) {
    // A written stream's last bytes (and the gzip trailer) reach the file only here.
    if (!stream->close()) finished = false;
    stream.reset();
  }
  reader_.reset();
  entryCount_ = 0;
  return finished;
}

void CArchive::attach(std::unique_ptr<CStream> opened, const ArchiveFormat& archiveFormat) {
  if (stream) close();
  format = archiveFormat;
  stream = std::move(opened);
}

void CArchive::startReadAhead() {
  if (stream) stream = WithReadAhead(std::move(stream));
}

std::string CArchive::pathName() const { return stream ? stream->pathName() : std::string(); }

bool CArchive::isCompressed() const { return stream && stream->compressionCode() != CompressionNone; }

int64_t CArchive::sourcePosition() const { return stream ? stream->sourcePosition() : -1; }

int CArchive::write(const void* data, int length) { return stream ? stream->write(data, length) : -1; }
