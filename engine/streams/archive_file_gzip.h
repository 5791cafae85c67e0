// CArchiveFileGzip: gzip through zlib's gzio interface. Reading may start at an offset, which is
// how the RPM layer (archive_file_rpm.h) hands it the payload behind a package's headers.
#pragma once

#include "engine/streams/archive_file.h"

class CArchiveFileGzip : public CArchiveFile {
public:
  CArchiveFileGzip() = default;
  ~CArchiveFileGzip() override;

  // Reading ('r' in mode): openAt(path, 0). Writing: creates or truncates path (owner read and
  // write) and compresses at the level digit of mode, zlib's default without one.
  bool open(const std::string& path, const char* mode) override;
  // Opens path for reading at byte offset, and fails unless the bytes there begin a gzip member.
  // The member header fills storedTime, storedName and (from the file's last four bytes)
  // uncompressedSize, unless it carries a header CRC or reserved flags.
  bool openAt(const std::string& path, int64_t offset);
  // Uncompressed bytes delivered; 0 at the end; -1 on damaged data, a member cut short (once its
  // last bytes are delivered) or a closed stream.
  int read(void* buffer, int length) override;
  // length, or -1 when zlib could not take the bytes.
  int write(const void* buffer, int length) override;
  // gzseek (origins 0 and 1; writing pads with zeros): -1 on failure, else success. The skip
  // happens at the next read, so skipping past the end shows as that read delivering 0 bytes.
  int64_t seek(int64_t offset, int origin) override;
  // gzclose, which writes the trailer when writing: false when that failed.
  bool close() override;
  int64_t sourcePosition() const override;
  int compressionCode() const override { return CompressionGzip; }
  // The name in the member header, else the suffix rule for ".gz".
  std::string extractedName() const override { return suffixRuleName(".gz"); }

private:
  bool openForWriting(const std::string& path, const char* mode);
  bool inspectHeader(int64_t offset);

  struct gzFile_s* gz_ = nullptr;   // zlib's gzFile
};
