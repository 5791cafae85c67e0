// CLiblzmaStream: what the three kinds liblzma decodes share (xz, the legacy .lzma format and
// lzip): a byte source fed to one lzma_stream, its checks left to the library, its memory held
// to DecoderWindowLimit; and xz's writing, on the library's multi-threaded encoder. Each kind is
// a class of its own, which says which of the library's decoders reads it (CXzStream in
// xz_stream.h, CLzmaStream and CLzipStream here).
#pragma once

#include <memory>

#include "engine/streams/stream.h"

class CByteSource;

class CLiblzmaStream : public CStream {
public:
  ~CLiblzmaStream() override;

  // Reading: false when damaged or truncated data was met (an xz stream or lzip member that
  // failed its check or broke off). Writing (xz): finishes the stream; false when that or any
  // write before it failed.
  bool close() override;
  int64_t sourcePosition() const override;
  StreamRefusal refusal() const override { return refusal_; }

  // The memory a decoder may take: its dictionary up to DecoderWindowLimit and the few
  // megabytes of state beside it.
  static uint64_t DecoderMemoryLimit();

protected:
  // The decoder of a kind, set up on the library's stream; false when the library refuses.
  enum class Decoder { Xz, Lzma, Lzip };
  CLiblzmaStream();
  bool openDecoder(std::unique_ptr<CByteSource> source, Decoder decoder);
  // Creates or truncates path and sets up the xz encoder: preset options.level (0 to 9, 6 for
  // DefaultLevel), CRC-64 checks, blocks of the preset's own size (three dictionaries) on
  // options.threads threads, fewer where the memory they would take passes a quarter of the
  // machine's. The blocks are the same whatever the thread count, and so are the bytes.
  bool createEncoder(const std::string& path, const StreamOptions& options);

  // Bytes delivered; 0 at the end of the data (the last xz stream and its padding, the last
  // lzip member, the one .lzma stream); -1 on damaged or truncated data, other bytes behind a
  // .lzma stream, a dictionary past the limit (refusal() says so) and on every read after that.
  int readContent(void* buffer, int length) override;
  // length, or -1 once the encoder or a write to the file has failed.
  int writeContent(const void* buffer, int length) override;

private:
  bool refill();
  // Runs the encoder over what it holds with action, writing out what it makes; false on a
  // library or write failure.
  bool encode(int action);
  bool finishWriting();

  static constexpr size_t OutputSize = 256 * 1024;

  struct Coder;   // the library's lzma_stream, whose type only its header can name
  std::unique_ptr<Coder> coder_;
  // Writing (xz).
  int fd_ = -1;
  bool writeFailed_ = false;
  std::unique_ptr<unsigned char[]> output_;

  static constexpr size_t InputSize = 128 * 1024;

  std::unique_ptr<CByteSource> source_;
  std::unique_ptr<unsigned char[]> input_;
  Decoder decoder_ = Decoder::Xz;
  bool inputEnded_ = false;
  bool ended_ = false;
  bool failed_ = false;
  StreamRefusal refusal_;
};

// A .lzma file: one LZMA_Alone stream (its header, then the LZMA data, with or without a size).
class CLzmaStream : public CLiblzmaStream {
public:
  bool open(std::unique_ptr<CByteSource> source) { return openDecoder(std::move(source), Decoder::Lzma); }
  CompressionCode compressionCode() const override { return CompressionCode::Lzma; }
  std::string extractedName() const override { return suffixRuleName(".lzma"); }
};

// A .lz file: lzip members back to back, each with its CRC-32 and sizes checked; bytes behind
// the last member that begin no member are not the data's, and are left (as lzip leaves them).
class CLzipStream : public CLiblzmaStream {
public:
  bool open(std::unique_ptr<CByteSource> source) { return openDecoder(std::move(source), Decoder::Lzip); }
  CompressionCode compressionCode() const override { return CompressionCode::Lzip; }
  std::string extractedName() const override { return suffixRuleName(".lz"); }
};

// True when the raw head begins a .lzma file: no magic marks one, so its header must look as
// the header xz and the LZMA SDK write does (valid properties, a dictionary of 2^n or 2^n +
// 2^(n-1) bytes from 4 KiB up, a size unknown or below 256 GiB). A tar, cpio or ar never does.
bool IsLzmaAloneHeader(const unsigned char* head, int n);
