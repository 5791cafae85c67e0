// CArchiveFile: the byte stream under every archive the engine reads or writes. It hides whether
// the bytes are stored plain, gzip, bzip2 or compress (.Z); the container code above it sees only
// uncompressed bytes. Streams never throw: every failure is a return value.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// Archive type codes: a container combined with a compression code.
enum ArchiveType : int32_t {
  TypeUnknown = -1,     // detect when reading; plain when writing
  TypeRaw = 0,          // one uncompressed file
  TypeTar = 1,
  TypeTarGzip = 2,
  TypeTarCompress = 3,
  TypeGzip = 4,
  TypeCompress = 5,
  TypeTarBzip2 = 6,
  TypeBzip2 = 7,
  TypeCpio = 32,        // + compression code: 36, 37, 39
  TypeAr = 48,          // + compression code: 52, 53, 55
};

// Compression codes, as compressionCode() and DetectCompression answer.
enum CompressionCode : int32_t {
  CompressionNone = 0,
  CompressionGzip = 4,
  CompressionLzw = 5,
  CompressionBzip2 = 7,
};

inline bool IsTarType(int32_t type) {
  return type == TypeTar || type == TypeTarGzip || type == TypeTarCompress || type == TypeTarBzip2;
}

class CArchiveFile {
public:
  CArchiveFile() = default;
  CArchiveFile(const CArchiveFile&) = delete;
  CArchiveFile& operator=(const CArchiveFile&) = delete;

  virtual bool open(const std::string& path, const char* mode) = 0;
  // Bytes delivered (fewer at the end of the content), or -1 on a decoding error (gzip, bzip2;
  // the .Z reader ends its content at corrupt data instead and says so when it closes).
  virtual int read(void* buffer, int length) = 0;
  // Bytes written, or -1.
  virtual int write(const void* buffer, int length) = 0;
  // Origins as fseek; -1 is failure, anything else success. The base form only skips forward
  // (origin 1) by reading: it fails for any other origin and when the content ends first.
  virtual int64_t seek(int64_t offset, int origin);
  // Releases the handle; a second close does nothing. False when the stream could not be
  // finished (a written stream's end or buffered bytes did not reach the file, or the library
  // reported damage); callers that write should check it. The destructor closes too.
  virtual bool close() = 0;
  virtual int compressionCode() const = 0;
  virtual ~CArchiveFile() = default;
  // The name under which a single compressed file's content is extracted. It may come from the
  // file itself (the gzip header's name), so it is outside input like any entry name.
  virtual std::string extractedName() const;
  virtual int32_t uncompressedSize() const { return uncompressed_; }
  virtual int32_t storedTime() const { return storedTime_; }
  // How far into the file itself reading has got, in its own (compressed) bytes, for showing
  // progress against the file's size; -1 when the stream cannot say.
  virtual int64_t sourcePosition() const { return -1; }

  std::string pathName() const { return path_; }

protected:
  // The suffix rule of the compressed kinds: storedName when set, else the base name of the path
  // without suffix (compared without case) when it is longer than suffix, else + "_extracted".
  std::string suffixRuleName(const char* suffix) const;

  std::string path_;
  std::string storedName_;
  int32_t uncompressed_ = -1;
  int32_t storedTime_ = 0;
};

// Creates and opens the stream for a type code; null when the code names no stream or the open
// fails. A read mode with TypeUnknown detects the compression from the content. mode is "rb" or
// "wb", and a level digit may follow a write mode ("wb9"): gzip and bzip2 compress at that
// level, the plain stream ignores it, and without a digit each library takes its default.
std::unique_ptr<CArchiveFile> CreateArchiveFile(const std::string& path, const char* mode,
                                                int32_t type);

// 0, 4, 5 or 7 from the file's first bytes; -1 when the file cannot be opened.
int32_t DetectCompression(const std::string& path);

// The display name of a type code ("-tgz-", "cpio.gz", ...), strncpy'd into buffer. False (and
// nothing written) when length is below 6.
bool ArchiveTypeName(int32_t type, char* buffer, size_t length);

// Offset of the payload of an RPM package; -1 when the file is not one, 0 when it cannot be
// opened or a 256-byte signature cannot be skipped.
int64_t FindRpmPayload(const std::string& path);
