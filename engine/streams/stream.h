// CStream: the byte stream under every archive the engine reads or writes. It hides whether
// the bytes are stored plain, gzip, bzip2 or compress (.Z); the container code above it sees only
// uncompressed bytes. Streams never throw: every failure is a return value.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// The compression of a stream: what every stream kind knows about the bytes it holds.
enum CompressionCode : int32_t {
  CompressionDetect = -1,   // reading: decide from the file's first bytes
  CompressionNone = 0,
  CompressionGzip = 1,
  CompressionLzw = 2,       // compress (.Z)
  CompressionBzip2 = 3,
};

class CStream {
public:
  CStream() = default;
  CStream(const CStream&) = delete;
  CStream& operator=(const CStream&) = delete;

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
  virtual ~CStream() = default;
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

// Creates and opens the stream of a compression; null when the code names no stream or the open
// fails. Reading with CompressionDetect takes the compression from the content, and opens an RPM
// package at its payload (an RPM layer in front of the gzip stream). mode is "rb" or "wb", and a
// level digit may follow a write mode ("wb9"): gzip and bzip2 compress at that level, the plain
// stream ignores it, and without a digit each library takes its default. Writing with
// CompressionDetect writes a plain file.
std::unique_ptr<CStream> CreateStream(const std::string& path, const char* mode,
                                                int32_t compression);

// The compression of the file's content from its first bytes (an RPM package's is its gzip
// payload's); -1 when the file cannot be opened.
int32_t DetectCompression(const std::string& path);
