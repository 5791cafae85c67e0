// CBzip2Stream: bzip2 through libbz2's file-level interface (BZ2_bzReadOpen and
// BZ2_bzWriteOpen on a file of our own, so that the end of a written stream can fail visibly).
#pragma once

#include <cstdio>

#include "engine/streams/stream.h"

class CBzip2Stream : public CStream {
public:
  CBzip2Stream() = default;
  ~CBzip2Stream() override;

  // Reading ('r' in mode, or no 'w'): the normal decompressor. Writing: block size of the level
  // digit in mode (1 to 9; 0 counts as 1), 9 without one, work factor 30.
  bool open(const std::string& path, const char* mode) override;
  // Bytes delivered, the streams of the file read one after another as one content; 0 at the
  // end of the last stream (zero bytes may follow it); -1 on damaged or truncated data, on
  // other bytes after the last stream, and on every read after that.
  int read(void* buffer, int length) override;
  // length, or -1 on a library or write error.
  int write(const void* buffer, int length) override;
  // Writing: finishes the stream; false when that or closing the file failed.
  bool close() override;
  int64_t sourcePosition() const override;
  int compressionCode() const override { return CompressionBzip2; }
  std::string extractedName() const override { return suffixRuleName(".bz2"); }

private:
  // Closes the stream that just ended and opens the next one, if any.
  bool nextStream();
  std::FILE* file_ = nullptr;
  void* bz_ = nullptr;   // BZFILE*
  bool writing_ = false;
  bool ended_ = false;
  bool failed_ = false;
};
