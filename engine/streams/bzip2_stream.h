// CBzip2Stream: bzip2 through libbz2, block by block on worker threads both ways: writing cuts
// the content into blocks compressed as streams of their own (bzip2_block_writer.h), reading
// finds the blocks of any bzip2 file and decodes them on workers (bzip2_block_reader.h).
#pragma once

#include <memory>

#include "engine/streams/stream.h"

class CBzip2BlockReader;
class CBzip2BlockWriter;

class CBzip2Stream : public CStream {
public:
  CBzip2Stream();
  ~CBzip2Stream() override;

  // Reading ('r' in mode, or no 'w'). Writing: creates or truncates path (owner read and write)
  // and compresses with the block size of the level digit in mode (1 to 9; 0 counts as 1), 9
  // without one. The bytes written are the same whatever the thread count.
  bool open(const std::string& path, const char* mode) override;
  // Bytes delivered, the streams of the file read one after another as one content; 0 at the
  // end of the last stream (zero bytes may follow it); -1 on damaged or truncated data, on
  // other bytes after the last stream, and on every read after that. The blocks before the
  // damaged one are delivered first, nothing of it.
  int read(void* buffer, int length) override;
  // length, or -1 once writing has failed (the library, the file, memory).
  int write(const void* buffer, int length) override;
  // Writing: compresses the rest, joins the workers and closes the file; false when that failed,
  // or any write before. Reading: false when damage was met.
  bool close() override;
  int64_t sourcePosition() const override;
  int compressionCode() const override { return CompressionBzip2; }
  std::string extractedName() const override { return suffixRuleName(".bz2"); }

  // The threads that compress or decode, given before the first write or read: 1 to 64, or 0
  // for as many as the process has processors, at most DefaultMaxThreads.
  void setThreads(int threads);
  static constexpr int DefaultMaxThreads = 8;

private:
  int threads_ = 0;
  int fd_ = -1;
  std::unique_ptr<CBzip2BlockWriter> writer_;
  std::unique_ptr<CBzip2BlockReader> reader_;
  bool writing_ = false;
};
