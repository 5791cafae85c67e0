// CGzipStream: gzip around zlib's raw deflate. Writing compresses in blocks spread over
// threads (gzip_block_writer.h), reading inflates with the CRC-32 checked on a thread of its own
// (gzip_member_reader.h). Reading starts wherever its source stands, which is how an RPM
// package's payload is read behind the package's headers.
#pragma once

#include <memory>

#include "engine/streams/stream.h"

class CByteSource;
class CGzipBlockWriter;
class CGzipMemberReader;

class CGzipStream : public CStream {
public:
  CGzipStream();
  ~CGzipStream() override;

  // Reads the members that begin where source stands; false unless the bytes there begin a
  // gzip member (magic, method and flag byte). The first member's header fills storedTime,
  // storedName and, where the source is a regular file, uncompressedSize (from its last four
  // bytes), unless it carries a header CRC or reserved flags.
  bool open(std::unique_ptr<CByteSource> source);
  // Creates or truncates path (owner read and write) and compresses at options.level (zlib's
  // default for DefaultLevel) on options.threads threads, in blocks: the bytes are the same
  // whatever the thread count. The member header is the one zlib's gzip writer makes. False
  // when the file cannot be created or zlib refuses the level.
  bool create(const std::string& path, const StreamOptions& options);

  // Reading: false when the data ended inside a member. Writing: compresses the rest, writes the
  // trailer, joins the workers and closes the file; false when that failed, or any write before.
  bool close() override;
  // Reading, on a regular file: a seek back starts again from the first member.
  bool canSeekBack() const override;
  int64_t sourcePosition() const override;
  CompressionCode compressionCode() const override { return CompressionCode::Gzip; }
  // The name in the member header, else the suffix rule for ".gz".
  std::string extractedName() const override { return suffixRuleName(".gz"); }

  // The compressing threads when options.threads is 0: as many as the process has
  // processors, at most this.
  static constexpr int DefaultMaxThreads = 8;

protected:
  // Uncompressed bytes delivered; 0 at the end; -1 on damaged data (a CRC-32 or length that
  // does not match the trailer among it), a member cut short (once its last bytes are
  // delivered) or a closed stream.
  int readContent(void* buffer, int length) override;
  // length, or -1 once the member has failed (a write to the file, zlib, memory).
  int writeContent(const void* buffer, int length) override;
  // Reading skips forward and starts again from the member for a move back; damage met while
  // skipping (a failed check, a member cut short) is not the move's to answer but the next
  // read's, which answers -1. Writing moves forward only, over zeros.
  int64_t seekContent(int64_t target) override;

private:
  std::unique_ptr<CByteSource> source_;
  std::unique_ptr<CGzipMemberReader> reader_;
  std::unique_ptr<CGzipBlockWriter> writer_;
  int fd_ = -1;   // the written file
};
