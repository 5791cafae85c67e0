// CBzip2Stream: bzip2 through libbz2. Reading decompresses a byte source with the library's
// stream interface (BZ2_bzDecompress); writing goes through its file-level interface
// (BZ2_bzWriteOpen on a file of our own, so that the end of a written stream can fail visibly).
#pragma once

#include <cstdio>
#include <memory>

#include "engine/streams/stream.h"

class CByteSource;

class CBzip2Stream : public CStream {
public:
  CBzip2Stream();
  ~CBzip2Stream() override;

  // Reads the streams that begin where source stands, with the normal (not the small-memory)
  // decompressor; false when the library cannot be set up.
  bool open(std::unique_ptr<CByteSource> source);
  // Creates or truncates path; block size options.level (1 to 9; 0 counts as 1), 9 for
  // DefaultLevel; work factor 30.
  bool create(const std::string& path, const StreamOptions& options);

  // Writing: finishes the stream; false when that or closing the file failed. Reading: false
  // when damaged data was met.
  bool close() override;
  int64_t sourcePosition() const override;
  CompressionCode compressionCode() const override { return CompressionCode::Bzip2; }
  std::string extractedName() const override { return suffixRuleName(".bz2"); }

protected:
  // Bytes delivered, the streams of the file read one after another as one content; 0 at the
  // end of the last stream (zero bytes may follow it); -1 on damaged or truncated data, on
  // other bytes after the last stream, and on every read after that.
  int readContent(void* buffer, int length) override;
  // length, or -1 on a library or write error.
  int writeContent(const void* buffer, int length) override;

private:
  // At the end of a stream: true when the content goes on (the next stream is set up) or has
  // ended cleanly (ended_); false on anything else behind the last stream.
  bool nextStream();
  // At least count bytes of input held, unless the source ends first.
  bool ensureInput(unsigned count);
  bool refill();

  static constexpr unsigned InputSize = 64 * 1024;

  // Reading.
  std::unique_ptr<CByteSource> source_;
  struct Decoder;   // the library's bz_stream, whose type its header alone can name
  std::unique_ptr<Decoder> decoder_;
  std::unique_ptr<char[]> input_;
  bool decoding_ = false;   // the decoder is set up for a stream
  bool inputEnded_ = false;
  // Writing.
  std::FILE* file_ = nullptr;
  void* bz_ = nullptr;   // BZFILE*
  bool ended_ = false;
  bool failed_ = false;
};
