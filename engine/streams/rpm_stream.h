// CRpmStream: an RPM package read as its payload. A layer in front of the gzip stream: it
// passes over the package's lead, signature and header and hands on the gzip payload behind
// them, so that whatever reads the stream sees the payload's content and nothing of the package.
#pragma once

#include <memory>

#include "engine/streams/stream.h"
#include "engine/streams/gzip_stream.h"

class CRpmStream : public CStream {
public:
  CRpmStream() = default;

  // Reading only: false for a write mode, a file that is no package or whose payload cannot be
  // located, and when no gzip member begins at the payload.
  bool open(const std::string& path, const char* mode) override;
  // The payload's, as the gzip stream reads, skips and closes it.
  int read(void* buffer, int length) override { return payload_.read(buffer, length); }
  int write(const void*, int) override { return -1; }
  int64_t seek(int64_t offset, int origin) override { return payload_.seek(offset, origin); }
  bool close() override { return payload_.close(); }
  int compressionCode() const override { return CompressionGzip; }
  std::string extractedName() const override { return payload_.extractedName(); }
  int32_t uncompressedSize() const override { return payload_.uncompressedSize(); }
  int32_t storedTime() const override { return payload_.storedTime(); }
  // The payload is read from the package itself, so its position is the package's.
  int64_t sourcePosition() const override { return payload_.sourcePosition(); }

private:
  CGzipStream payload_;
};

// True when the file begins with the lead of an RPM package.
bool IsRpmPackage(const unsigned char* head, size_t length);

// Offset of the payload of an RPM package; -1 when the file is not one, 0 when it cannot be
// opened or a 256-byte signature cannot be skipped.
int64_t FindRpmPayload(const std::string& path);
