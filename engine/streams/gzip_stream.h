// CGzipStream: gzip around zlib's raw deflate. Writing compresses in blocks spread over
// threads (gzip_block_writer.h), reading inflates with the CRC-32 checked on a thread of its own
// (gzip_member_reader.h). Reading may start at an offset, which is how the RPM layer
// (rpm_stream.h) hands it the payload behind a package's headers.
#pragma once

#include <memory>

#include "engine/streams/stream.h"

class CGzipBlockWriter;
class CGzipMemberReader;

class CGzipStream : public CStream {
public:
  CGzipStream();
  ~CGzipStream() override;

  // Reading ('r' in mode): openAt(path, 0). Writing: creates or truncates path (owner read and
  // write) and compresses at the level digit of mode, zlib's default without one, in blocks
  // spread over threads: the bytes are the same whatever the thread count. The member header is
  // the one zlib's gzip writer makes.
  bool open(const std::string& path, const char* mode) override;
  // Opens path for reading at byte offset, and fails unless the bytes there begin a gzip member.
  // The member header fills storedTime, storedName and (from the file's last four bytes)
  // uncompressedSize, unless it carries a header CRC or reserved flags.
  bool openAt(const std::string& path, int64_t offset);
  // Uncompressed bytes delivered; 0 at the end; -1 on damaged data (a CRC-32 or length that
  // does not match the trailer among it), a member cut short (once its last bytes are
  // delivered) or a closed stream.
  int read(void* buffer, int length) override;
  // length, or -1 once the member has failed (a write to the file, zlib, memory).
  int write(const void* buffer, int length) override;
  // Origins 0 and 1; the new position, or -1. Reading skips forward and starts again from the
  // member for a seek back; damage met while skipping shows at the next read, and skipping past
  // the end shows as that read delivering 0 bytes. Writing moves forward only, over zeros.
  int64_t seek(int64_t offset, int origin) override;
  // Reading: false when the data ended inside a member. Writing: compresses the rest, writes the
  // trailer, joins the workers and closes the file; false when that failed, or any write before.
  bool close() override;
  int64_t sourcePosition() const override;
  int compressionCode() const override { return CompressionGzip; }
  // The name in the member header, else the suffix rule for ".gz".
  std::string extractedName() const override { return suffixRuleName(".gz"); }

  // The compressing threads of a stream opened for writing, given before the first write:
  // 1 to 64, or 0 for as many as the process has processors, at most DefaultMaxThreads.
  void setThreads(int threads);
  static constexpr int DefaultMaxThreads = 8;

private:
  bool openForWriting(const std::string& path, const char* mode);
  bool inspectHeader(int64_t offset);
  int64_t seekWriting(int64_t offset, int origin);

  std::unique_ptr<CGzipMemberReader> reader_;
  std::unique_ptr<CGzipBlockWriter> writer_;
  int fd_ = -1;   // the written file
};
