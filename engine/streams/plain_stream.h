// CPlainStream: uncompressed bytes through a buffered C runtime file.
#pragma once

#include <cstdio>

#include "engine/streams/stream.h"

class CPlainStream : public CStream {
public:
  CPlainStream() = default;
  ~CPlainStream() override;

  // fopen of path with mode; a level digit in mode is dropped (there is nothing to compress).
  bool open(const std::string& path, const char* mode) override;
  // fread / fwrite of length bytes: the count transferred; -1 on a closed stream.
  int read(void* buffer, int length) override;
  int write(const void* buffer, int length) override;
  // Any origin, 64-bit offsets: 0 on success, -1 on failure. A file read forward past its end
  // fails (at the end): the content ended before the distance did.
  int64_t seek(int64_t offset, int origin) override;
  // fclose; false when buffered bytes could not be written.
  bool close() override;
  int64_t sourcePosition() const override;
  int compressionCode() const override { return CompressionNone; }

private:
  std::FILE* file_ = nullptr;
  int64_t readSize_ = -1;  // the length of a file opened for reading; -1 when not known
};
