// The entry walk of CArchive: one header at a time through the reader of the archive's format,
// and the skip from an entry's data to the next header.
#include "engine/archive/archive.h"
#include "engine/archive/entry_layout.h"
#include "engine/archive/formats.h"
#include "engine/archive/header_fields.h"
#include "engine/common/kelpa_exception.h"

void ThrowArchiveDamaged(const CArchive& archive) {
  const std::string path = archive.stream ? archive.stream->pathName() : std::string();
  throw CKelpaException(msg::DamagedDataPrefix + path + "]", ErrFileRead);
}

bool CArchive::readHeader(CEntryHeader& out) {
  if (!stream) return false;
  const ContainerFormat& row = FormatOf(format.container);
  if (!reader_) reader_ = row.newReader();
  CEntryHeader entry;
  entry.dataAlign = row.dataAlign;
  if (!reader_->readHeader(*this, entry)) return false;
  // However a format spells its names, a NUL inside one would cut it short at the system's
  // door, after every check on the whole name had passed.
  if (header::HoldsNul(entry.name) || header::HoldsNul(entry.linkName) || header::HoldsNul(entry.utf8Name)) {
    throw CKelpaException(msg::HeaderRead, ErrHeaderRead);
  }
  ++entryCount;
  current = entry;
  out = std::move(entry);
  return true;
}

bool CArchive::skipData() {
  if (!stream) return false;
  // A single compressed file with no recorded size is its last entry: nothing to skip to.
  if (current.size == 0 || (current.size == NoRecordedSize && isSingleFile())) return true;
  return SkipForward(*stream, PaddedDataLength(current.size, current.dataAlign, current.alignBase));
}

bool SkipForward(CStream& stream, int64_t count) {
  constexpr int ReadThrough = 16 * 1024;
  if (count > 0 && count <= ReadThrough) {
    char scratch[ReadThrough];
    int n = stream.read(scratch, static_cast<int>(count));
    // Content that ends before the distance does is an archive cut short.
    return n == count;
  }
  return stream.seek(count, 1) != -1;
}
