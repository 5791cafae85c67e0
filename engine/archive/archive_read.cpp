// The reading side of CArchive: one header at a time, by the kind of archive, and the skip from
// an entry's data to the next header. The readers of each kind live in tar_reader.cpp,
// cpio_reader.cpp, ar_reader.cpp and single_file_reader.cpp.
#include "engine/archive/archive.h"
#include "engine/archive/entry_layout.h"

bool CArchive::readHeader(CEntryHeader& out) {
  if (!stream) return false;
  CEntryHeader entry;
  bool found;
  if (IsTarType(type)) {
    found = readTarHeader(entry);
  } else if (IsCpioType(type)) {
    found = readCpioHeader(entry);
  } else if (IsArType(type)) {
    found = readArHeader(entry);
  } else {
    found = readSingleHeader(entry);
  }
  if (!found) return false;
  ++entryCount;
  current = entry;
  out = std::move(entry);
  return true;
}

bool CArchive::skipData() {
  if (!stream) return false;
  // A single compressed file with no recorded size is its last entry: nothing to skip to.
  if (current.size == 0 || (current.size == NoRecordedSize && IsSingleFileType(type))) return true;
  return SkipForward(*stream, PaddedDataLength(current.size, current.dataAlign, current.alignBase));
}

bool SkipForward(CArchiveFile& stream, int64_t count) {
  constexpr int ReadThrough = 16 * 1024;
  if (count > 0 && count <= ReadThrough) {
    char scratch[ReadThrough];
    int n = stream.read(scratch, static_cast<int>(count));
    if (n > 0) count -= n;
    // Where the content ends first, the seek decides, as it would have for the whole distance.
    if (count == 0) return true;
  }
  return stream.seek(count, 1) != -1;
}
