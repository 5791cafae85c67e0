// CZstdStream: zstd through libzstd. Reading takes frames back to back, skippable frames among
// them, each content checksum checked by the library, with a window of at most
// DecoderWindowLimit; writing compresses on the library's own workers (ZSTD_c_nbWorkers, at
// least one, so that the jobs and so the bytes are the same for every thread count), with a
// content checksum as zstd writes it.
#pragma once

#include <memory>
#include <string>

#include "engine/streams/stream.h"

class CByteSource;

class CZstdStream : public CStream {
public:
  CZstdStream();
  ~CZstdStream() override;

  // Reads the frames that begin where source stands; false when the library cannot be set up.
  bool open(std::unique_ptr<CByteSource> source);
  // Creates or truncates path; level options.level (1 to 19, 3 for DefaultLevel) on
  // options.threads workers (0: as many as there are processors, at most DefaultMaxThreads).
  bool create(const std::string& path, const StreamOptions& options);

  // Reading: false when damaged or truncated data was met. Writing: ends the frame; false when
  // that or any write before it failed.
  bool close() override;
  int64_t sourcePosition() const override;
  StreamRefusal refusal() const override { return refusal_; }
  CompressionCode compressionCode() const override { return CompressionCode::Zstd; }
  std::string extractedName() const override { return suffixRuleName(".zst"); }

  static constexpr int DefaultMaxThreads = 8;

protected:
  // Bytes delivered; 0 at the end of the last frame; -1 on damaged or truncated data, a failed
  // checksum, bytes behind the last frame that begin none, a window past the limit or a frame
  // made with a dictionary (refusal() says which), and on every read after that.
  int readContent(void* buffer, int length) override;
  // length, or -1 once the library or a write to the file has failed.
  int writeContent(const void* buffer, int length) override;

private:
  bool refill();
  bool compress(const void* buffer, size_t length, int directive);

  struct Codec;   // the library's contexts and buffers, whose types only its header names
  std::unique_ptr<Codec> codec_;
  std::unique_ptr<CByteSource> source_;
  bool inputEnded_ = false;
  bool frameDone_ = false;
  bool ended_ = false;
  bool failed_ = false;
  StreamRefusal refusal_;
  // Writing.
  int fd_ = -1;
  bool writeFailed_ = false;
};
