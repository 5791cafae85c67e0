// The reader of a single compressed file (.gz, .bz2, .Z): one entry, named as the stream says
// its content is extracted, with the size and time the compressed file records.
#include "engine/archive/archive.h"

bool CArchive::readSingleHeader(CEntryHeader& entry) {
  if (entryCount != 0) return false;
  entry.name = stream->extractedName();
  entry.size = static_cast<uint32_t>(stream->uncompressedSize());
  entry.mtime = static_cast<uint32_t>(stream->storedTime());
  entry.dataAlign = 1;
  return true;
}
