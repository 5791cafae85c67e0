// CArchive: opening and closing. The entry walk is archive_read.cpp.
#include "engine/archive/archive.h"

#include <cstring>

#include "engine/archive/detect_archive.h"

CArchive::~CArchive() { close(); }

bool CArchive::open(const std::string& path, const char* mode, int32_t archiveType) {
  if (stream) close();
  type = archiveType;
  const bool writing = std::strchr(mode, 'w') != nullptr;
  if (!writing && type == TypeUnknown) {
    type = DetectArchiveType(path);
    if (type == TypeUnknown || type == TypeRaw) return false;
  }
  stream = CreateArchiveFile(path, mode, type);
  return stream != nullptr;
}

bool CArchive::close() {
  bool finished = true;
  if (stream) {
    // A written stream's last bytes (and the gzip trailer) reach the file only here.
    if (!stream->close()) finished = false;
    stream.reset();
  }
  nameTable.reset();
  return finished;
}
