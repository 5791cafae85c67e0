// CStream: the byte stream under every archive the engine reads or writes. It hides whether
// the bytes are stored plain or compressed (gzip, bzip2, compress (.Z), xz, lzma, lzip, zstd,
// lz4); the container code above it sees only uncompressed bytes, the content. Streams never
// throw: every failure is a return value.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CByteSource;

// The compression of a stream: what every stream kind knows about the bytes it holds.
enum class CompressionCode : int32_t {
  None = 0,
  Gzip = 1,
  Lzw = 2,     // compress (.Z)
  Bzip2 = 3,
  Xz = 4,
  Lzma = 5,    // the legacy .lzma format (LZMA_Alone)
  Lzip = 6,
  Zstd = 7,
  Lz4 = 8,
};

// Why a reading stream stopped where the data is no damage: its decoder would need more memory
// than a reader allows (a window or dictionary past DecoderWindowLimit), or a dictionary that
// was given when the data was made and that kelpa does not have.
struct StreamRefusal {
  // OutOfMemory: within the limit, but the system would not give the memory.
  enum Kind { None, MemoryLimit, Dictionary, OutOfMemory };
  Kind kind = None;
  uint64_t needed = 0;   // MemoryLimit: what the data asks for, in bytes; 0 when it does not say
  uint64_t limit = 0;    // MemoryLimit: what a reader allows
};

// The largest window (zstd) or dictionary (xz, lzma, lzip) a reader decodes with: well above
// what the strongest presets use (xz -9: 64 MiB, zstd -19: 8 MiB, --ultra -22: 128 MiB), so
// that zstd --long=31 streams (a 2 GiB window) are read. A 32-bit process has no room for that
// beside a host's own memory: there the limit is 512 MiB.
inline constexpr uint64_t DecoderWindowLimit = sizeof(void*) >= 8 ? uint64_t{1} << 31 : uint64_t{1} << 29;

// How a stream is written: its compression, the level and, where the kind compresses on
// several threads, how many.
struct StreamOptions {
  static constexpr int DefaultLevel = -1;
  CompressionCode compression = CompressionCode::None;
  // 0 to 9 (zstd 1 to 19), or DefaultLevel for the library's own (gzip 6, bzip2 9, xz 6, zstd
  // 3); the plain stream has none.
  int level = DefaultLevel;
  // 1 to 64, or 0 for as many as the process has processors (gzip, xz, zstd: at most 8); kinds
  // without threads ignore it. The bytes written never depend on it.
  int threads = 0;
};

// Lengths per call are int (a read or write moves at most 2 GiB at once); positions, sizes and
// offsets are 64-bit.
class CStream {
public:
  CStream() = default;
  CStream(const CStream&) = delete;
  CStream& operator=(const CStream&) = delete;
  virtual ~CStream() = default;

  // Content bytes delivered: length, fewer only at the end of the content; -1 on a decoding
  // error (gzip, bzip2; the .Z reader ends its content at corrupt data instead and says so when
  // it closes) or a closed stream. Bytes a peek looked at come first.
  int read(void* buffer, int length);
  // The next content bytes, up to length, without consuming them: the next read delivers them
  // again, and a seek counts them as not yet passed. The count available, fewer only at the
  // end of the content; -1 when decoding failed before any. data points at the bytes until the
  // next read, peek or seek. length is what a detection needs (a few hundred bytes): the bytes
  // are held in memory.
  int peek(const unsigned char*& data, int length);
  // Bytes written: length, or -1.
  int write(const void* buffer, int length);

  // What seek answers, for every kind: the new position in the content (counted from its
  // start, in content bytes), or -1.
  // - origin is SEEK_SET or SEEK_CUR; SEEK_END only where the length of the content is known
  //   (a plain stream on a regular file); a target before the start fails.
  // - Forward moves skip: compressed kinds decompress what they pass over. A move past the end
  //   fails and leaves the stream at the end of its content. Damaged data met on the way fails
  //   the move where it stops it; the gzip stream alone, whose check covers a whole member,
  //   leaves its damage (a failed check or inflate, a member cut short) to the next read (-1)
  //   and answers the target.
  // - Backward moves need canSeekBack(); without it (bzip2, .Z, any kind on a pipe or a FIFO)
  //   they fail and leave the stream where it stood, nothing of it lost.
  // - Writing: the gzip stream moves forward only, writing zeros; the plain stream anywhere.
  int64_t seek(int64_t offset, int origin);
  // The content position: bytes delivered or passed over since the start (a peek moves nothing).
  int64_t position() const { return position_ - static_cast<int64_t>(lookahead_.size() - lookaheadAt_); }
  // True when a backward seek can work: the kind starts again from its source, and the
  // source can go back (a regular file).
  virtual bool canSeekBack() const { return false; }
  // True when the stream reads a pipe, a FIFO or a terminal as it is, uncompressed: what it
  // leaves unread would be lost to the writer on the other side, who may still be writing.
  virtual bool readsAPipe() const { return false; }

  // Releases the handle; a second close does nothing. False when the stream could not be
  // finished (a written stream's end or buffered bytes did not reach the file, or the library
  // reported damage); callers that write should check it. The destructor closes too.
  virtual bool close() = 0;
  virtual CompressionCode compressionCode() const = 0;
  // The name under which a single compressed file's content is extracted. It may come from the
  // file itself (the gzip header's name), so it is outside input like any entry name.
  virtual std::string extractedName() const;
  // The content's length as the compressed file records it (gzip: modulo 4 GiB), and its
  // modification time in seconds since 1970; -1 for none.
  virtual int64_t uncompressedSize() const { return uncompressed_; }
  virtual int64_t storedTime() const { return storedTime_; }
  // How far into the file itself reading has got, in its own (compressed) bytes, for showing
  // progress against the file's size; -1 when the stream cannot say.
  virtual int64_t sourcePosition() const { return -1; }
  // After a read answered -1: whether the data was refused rather than found damaged.
  virtual StreamRefusal refusal() const { return {}; }

  std::string pathName() const { return path_; }

protected:
  // What each kind does. readContent and writeContent as read and write, on the content
  // behind any peeked bytes. seekContent moves from contentPosition() to target (never equal)
  // and answers where the stream stands afterwards: target, the end of the content when that
  // came first, or -1 when it no longer knows. The base form skips forward by reading and
  // cannot go back.
  virtual int readContent(void* buffer, int length) = 0;
  virtual int writeContent(const void*, int) { return -1; }
  virtual int64_t seekContent(int64_t target);
  // The length of the content when it is known without reading it; -1 otherwise.
  virtual int64_t contentLength() const { return -1; }

  // Where the kind's own content reading or writing stands (peeked bytes included).
  int64_t contentPosition() const { return position_; }

  // The suffix rule of the compressed kinds: storedName when set, else the base name of the path
  // without suffix (compared without case) when it is longer than suffix, else + "_extracted".
  std::string suffixRuleName(const char* suffix) const;

  std::string path_;
  std::string storedName_;
  int64_t uncompressed_ = -1;
  int64_t storedTime_ = -1;

private:
  int64_t position_ = 0;
  std::vector<unsigned char> lookahead_;
  size_t lookaheadAt_ = 0;
};

// Creates path and opens the stream of options.compression for writing it; null when the
// kind cannot be written (compress, lzma, lzip, lz4) or the file cannot be created.
std::unique_ptr<CStream> CreateStream(const std::string& path, const StreamOptions& options);

// Opens path once for reading and stacks on it the stream its raw first bytes call for: a
// compressed kind, a layer in front of one (an RPM package's payload), or plain. Null when the
// file cannot be opened or the stream its bytes call for does not open on them.
std::unique_ptr<CStream> OpenStreamForReading(const std::string& path);
// The same on a source opened already (a descriptor given: a pipe, a FIFO); everything read
// for detection stays in the source for the stream.
std::unique_ptr<CStream> OpenStreamForReading(std::unique_ptr<CByteSource> source);
// The stream of one compression on a source, without detection; null when it does not open.
std::unique_ptr<CStream> OpenStreamForReading(std::unique_ptr<CByteSource> source,
                                              CompressionCode compression);

// The compression reading finds in the file (an RPM package's is its payload's): that of the
// stream OpenStreamForReading makes, on the same one open. None at all when it makes none.
std::optional<CompressionCode> DetectCompression(const std::string& path);

// Whether the stream table can write a compression: the kinds kelpa reads but does not write
// are refused before any file is made.
bool CanWriteCompression(CompressionCode compression);
