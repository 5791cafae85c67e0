// CArchive: opening and closing, and what the archive tells of its stream. The entry walk is
// archive_read.cpp.
#include "engine/archive/archive.h"

#include "engine/archive/detect_archive.h"
#include "engine/archive/formats.h"
#include "engine/common/kelpa_exception.h"
#include "engine/streams/byte_source.h"
#include "engine/streams/read_ahead.h"

namespace {

std::string Mebibytes(uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB"; }

}  // namespace

void ThrowUnreadable(const CStream& stream) {
  const StreamRefusal refusal = stream.refusal();
  switch (refusal.kind) {
    case StreamRefusal::MemoryLimit:
      throw CKelpaException(msg::MemoryLimitPrefix + stream.pathName() + ": " +
                                (refusal.needed ? Mebibytes(refusal.needed) + " needed, " : std::string()) +
                                "the limit is " + Mebibytes(refusal.limit) + "]",
                            ErrDataRefused);
    case StreamRefusal::Dictionary:
      throw CKelpaException(msg::DictionaryPrefix + stream.pathName() + "]", ErrDataRefused);
    case StreamRefusal::OutOfMemory:
      throw CKelpaException(msg::OutOfMemory, ErrInternal);
    case StreamRefusal::None:
      break;
  }
  throw CKelpaException(msg::DamagedDataPrefix + stream.pathName() + "]", ErrFileRead);
}

CArchive::CArchive() = default;

CArchive::~CArchive() { close(); }

bool CArchive::open(const std::string& path, Container container, const StreamOptions& options) {
  if (stream_) close();
  format_ = ArchiveFormat{container, options.compression};
  stream_ = CreateStream(path, options);
  return stream_ != nullptr;
}

bool CArchive::openForReading(const std::string& path) {
  return openForReading(CByteSource::Open(path));
}

bool CArchive::openForReading(std::unique_ptr<CByteSource> source) {
  if (stream_) close();
  std::unique_ptr<CStream> opened = OpenStreamForReading(std::move(source));
  if (!opened) return false;
  std::optional<ArchiveFormat> detected = DetectArchiveFormat(*opened);
  // A compression was recognised and its stream opened: data that fails at once (a small
  // damaged file, checked whole by its first read) is damage, or a refusal, as it would be
  // further on. Plain bytes that cannot be read (a directory) are no archive at all.
  if (!detected) {
    if (opened->compressionCode() == CompressionCode::None) return false;
    ThrowUnreadable(*opened);
  }
  if (detected->container == Container::None && detected->compression == CompressionCode::None) return false;
  format_ = *detected;
  stream_ = std::move(opened);
  return true;
}

bool CArchive::close() {
  bool finished = true;
  if (stream_) {
    // A written stream's last bytes (and the gzip trailer) reach the file only here.
    if (!stream_->close()) finished = false;
    stream_.reset();
  }
  reader_.reset();
  entryCount_ = 0;
  ended_ = false;
  return finished;
}

void CArchive::attach(std::unique_ptr<CStream> opened, const ArchiveFormat& archiveFormat) {
  if (stream_) close();
  format_ = archiveFormat;
  stream_ = std::move(opened);
}

void CArchive::startReadAhead() {
  if (stream_) stream_ = WithReadAhead(std::move(stream_));
}

std::string CArchive::pathName() const { return stream_ ? stream_->pathName() : std::string(); }

bool CArchive::isCompressed() const { return stream_ && stream_->compressionCode() != CompressionCode::None; }

int64_t CArchive::sourcePosition() const { return stream_ ? stream_->sourcePosition() : -1; }

int CArchive::write(const void* data, int length) { return stream_ ? stream_->write(data, length) : -1; }
