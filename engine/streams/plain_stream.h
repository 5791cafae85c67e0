// CPlainStream: uncompressed bytes. Read from a byte source; written through a buffered C
// runtime file.
#pragma once

#include <cstdio>
#include <memory>

#include "engine/streams/stream.h"

class CPlainStream : public CStream {
public:
  CPlainStream() = default;
  ~CPlainStream() override;

  // Reads the source from where it stands: that is the content's start. False only without one.
  bool open(std::unique_ptr<CByteSource> source);
  // Creates or truncates path (fopen "wb"); false when it cannot.
  bool create(const std::string& path);

  // fclose when writing; false when buffered bytes could not be written.
  bool close() override;
  bool canSeekBack() const override;
  bool readsAPipe() const override;
  int64_t sourcePosition() const override;
  CompressionCode compressionCode() const override { return CompressionCode::None; }

protected:
  // The source's bytes, or fwrite's count when writing; -1 on a closed stream.
  int readContent(void* buffer, int length) override;
  int writeContent(const void* buffer, int length) override;
  // Reading: forward by skipping in the source (a seek on a regular file), back by seeking it.
  // Writing: fseek.
  int64_t seekContent(int64_t target) override;
  // The rest of a regular file from where the content started.
  int64_t contentLength() const override;

private:
  std::unique_ptr<CByteSource> source_;
  int64_t start_ = 0;   // the source position of the content's start
  std::FILE* file_ = nullptr;
};
