// CBzip2Stream: bzip2 through libbz2, block by block on worker threads both ways: writing cuts
// the content into blocks compressed as streams of their own (bzip2_block_writer.h), reading
// finds the blocks of any bzip2 file on its byte source and decodes them on workers
// (bzip2_block_reader.h).
#pragma once

#include <memory>

#include "engine/streams/stream.h"

class CByteSource;
class CBzip2BlockReader;
class CBzip2BlockWriter;

class CBzip2Stream : public CStream {
public:
  CBzip2Stream();
  ~CBzip2Stream() override;

  // Reads the streams that begin where source stands, one after another as one content.
  bool open(std::unique_ptr<CByteSource> source);
  // Creates or truncates path and compresses with the block size of options.level (1 to 9; 0
  // counts as 1; 9 for DefaultLevel) on options.threads workers (0: the processors, at most
  // DefaultMaxThreads). The bytes written are the same whatever the thread count.
  bool create(const std::string& path, const StreamOptions& options);

  // Writing: compresses the rest, joins the workers and closes the file; false when that failed,
  // or any write before. Reading: false when damage was met.
  bool close() override;
  int64_t sourcePosition() const override;
  CompressionCode compressionCode() const override { return CompressionCode::Bzip2; }
  std::string extractedName() const override { return suffixRuleName(".bz2"); }

  // The threads that decode, given before the first read: 1 to 64, or 0 (the default) for as
  // many as the process has processors.
  void setReadThreads(int threads) { readThreads_ = threads; }

  // Reading and writing alike use at most this many threads when none are asked for.
  static constexpr int DefaultMaxThreads = 8;

protected:
  // Bytes delivered; 0 at the end of the last stream (zero bytes may follow it); -1 on damaged or
  // truncated data, on other bytes after the last stream, and on every read after that. The
  // blocks before the damaged one are delivered first, nothing of it.
  int readContent(void* buffer, int length) override;
  // length, or -1 once writing has failed (the library, the file, memory).
  int writeContent(const void* buffer, int length) override;

private:
  std::unique_ptr<CByteSource> source_;
  std::unique_ptr<CBzip2BlockReader> reader_;
  std::unique_ptr<CBzip2BlockWriter> writer_;
  int fd_ = -1;   // the file written
  int readThreads_ = 0;
};
