// CArchiveFileBzip2: bzip2 through libbz2's file-level interface (BZ2_bzReadOpen and
// BZ2_bzWriteOpen on a file of our own, so that the end of a written stream can fail visibly).
#pragma once

#include <cstdio>

#include "engine/streams/archive_file.h"

class CArchiveFileBzip2 : public CArchiveFile {
public:
  CArchiveFileBzip2() = default;
  ~CArchiveFileBzip2() override;

  // Reading ('r' in mode, or no 'w'): the normal decompressor. Writing: block size of the level
  // digit in mode (1 to 9; 0 counts as 1), 9 without one, work factor 30.
  bool open(const std::string& path, const char* mode) override;
  // Bytes delivered; 0 at the end of the first bzip2 stream (a second one is not read); -1 on
  // damaged or truncated data, and on every read after that.
  int read(void* buffer, int length) override;
  // length, or -1 on a library or write error.
  int write(const void* buffer, int length) override;
  // Writing: finishes the stream; false when that or closing the file failed.
  bool close() override;
  int64_t sourcePosition() const override;
  int compressionCode() const override { return CompressionBzip2; }
  std::string extractedName() const override { return suffixRuleName(".bz2"); }

private:
  std::FILE* file_ = nullptr;
  void* bz_ = nullptr;   // BZFILE*
  bool writing_ = false;
  bool ended_ = false;
  bool failed_ = false;
};
