// CXzStream: xz through liblzma. Reading takes the streams back to back with their padding,
// every block and stream check and the index checked by the library; writing compresses on the
// library's multi-threaded encoder, whose fixed block size keeps the bytes the same for every
// thread count.
#pragma once

#include <memory>
#include <string>

#include "engine/streams/liblzma_stream.h"

class CXzStream : public CLiblzmaStream {
public:
  // Reads the streams that begin where source stands; false when the library cannot be set up.
  bool open(std::unique_ptr<CByteSource> source) { return openDecoder(std::move(source), Decoder::Xz); }
  // See CLiblzmaStream::createEncoder.
  bool create(const std::string& path, const StreamOptions& options) { return createEncoder(path, options); }

  CompressionCode compressionCode() const override { return CompressionCode::Xz; }
  std::string extractedName() const override { return suffixRuleName(".xz"); }
};
