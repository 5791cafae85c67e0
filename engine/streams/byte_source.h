// CByteSource: the raw bytes of an archive being read, from one descriptor opened once (or
// given), with a small buffer that detection peeks into. Every reading stream takes its input
// from one, and a layer (an RPM package's lead and headers) consumes its part and hands the same
// source on, so that nothing read for detection is read twice or thrown away. A source that is no
// regular file (a pipe, a FIFO) reads forward only; everything that needs more says so by its
// answer. Never throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class CByteSource {
public:
  // The largest peek: detection looks at the first few hundred bytes, and short reads (a tar
  // block, a .Z decoder's 512 bytes) are served from here rather than one system call each.
  static constexpr int BufferSize = 64 * 1024;

  // Opens path once, read-only; "-" is standard input (platform::StandardInputDescriptor).
  // Null when it cannot be opened.
  static std::unique_ptr<CByteSource> Open(const std::string& path);
  // Reads a descriptor that is open already, from where it stands; name is what messages and
  // extracted names call it. closeWhenDone: the source closes it with itself (a descriptor of
  // its own); otherwise it is left open for its owner (standard input).
  static std::unique_ptr<CByteSource> FromDescriptor(int fd, std::string name, bool closeWhenDone);

  ~CByteSource();
  CByteSource(const CByteSource&) = delete;
  CByteSource& operator=(const CByteSource&) = delete;

  const std::string& name() const { return name_; }

  // Up to length bytes: the count, fewer only at the end of the source (a pipe's short reads
  // are joined); -1 when reading failed before any byte. A failure is sticky: every later read
  // answers -1.
  int64_t read(void* buffer, int64_t length);
  // The next bytes, up to length (at most BufferSize), without consuming them: the count
  // available, fewer only at the end of the source or after a failure. data points at them
  // until the next call that reads, skips or seeks.
  int peek(const unsigned char*& data, int length);
  // Consumes count bytes without handing them out (seeking where the source can, reading
  // through where it cannot): the count passed over, fewer at the end of the source; -1 when
  // reading failed.
  int64_t skip(int64_t count);
  // Moves to an offset from the source's start. Any offset on a regular file (past its end the
  // next read gives 0); elsewhere only within what the buffer still holds. False, and the
  // source where it stood, when it cannot.
  bool seekTo(int64_t offset);
  // Reads length bytes at an offset without moving from where the source stands, what a
  // trailer at the file's end is read with. False when the source is no regular file or the
  // bytes are not all there.
  bool readAt(int64_t offset, void* buffer, size_t length);

  // Bytes consumed since the source's start (where the descriptor stood when given).
  int64_t position() const { return descriptorAt_ - (end_ - begin_); }
  // The length of a regular file from the source's start; -1 for a pipe, a FIFO, a terminal.
  int64_t length() const { return length_; }
  // Whether seekTo and readAt can go anywhere: the source is a regular file.
  bool seekable() const { return length_ >= 0; }

private:
  CByteSource(int fd, std::string name, bool closeWhenDone);
  // Reads into the buffer behind what it holds until it holds at least want bytes (at most
  // BufferSize), or the source ends or fails.
  void fill(int want);
  int64_t readDescriptor(void* buffer, int64_t length);

  int fd_;
  bool closeWhenDone_;
  std::string name_;
  int64_t origin_ = 0;        // the descriptor's file offset at the source's start
  int64_t length_ = -1;
  int64_t descriptorAt_ = 0;  // the descriptor's offset from origin_: the end of the buffered bytes
  bool ended_ = false;
  bool failed_ = false;
  std::unique_ptr<unsigned char[]> buffer_;
  int begin_ = 0;   // the next byte to hand out
  int end_ = 0;     // behind the last byte held
};
