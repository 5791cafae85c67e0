// CLz4Stream: lz4 frames through liblz4's frame interface, read only. Frames follow one another,
// skippable frames among them; the library checks each block and content checksum a frame
// carries. Bytes behind the last frame that begin no frame are not the data's and end it, as the
// lz4 tool leaves them.
#pragma once

#include <memory>
#include <string>

#include "engine/streams/stream.h"

class CByteSource;

class CLz4Stream : public CStream {
public:
  CLz4Stream();
  ~CLz4Stream() override;

  // Reads the frames that begin where source stands; false when the library cannot be set up.
  bool open(std::unique_ptr<CByteSource> source);

  // False when damaged or truncated data was met.
  bool close() override;
  int64_t sourcePosition() const override;
  CompressionCode compressionCode() const override { return CompressionCode::Lz4; }
  std::string extractedName() const override { return suffixRuleName(".lz4"); }

protected:
  // Bytes delivered; 0 at the end of the last frame; -1 on damaged or truncated data, a failed
  // checksum, a first frame that is none, and on every read after that.
  int readContent(void* buffer, int length) override;

private:
  // At least count bytes of input held, unless the source ends first.
  bool ensureInput(size_t count);
  // At a frame's boundary: whether another frame begins there.
  bool frameFollows();

  static constexpr size_t InputSize = 128 * 1024;

  struct Decoder;   // the library's context
  std::unique_ptr<Decoder> decoder_;
  std::unique_ptr<CByteSource> source_;
  std::unique_ptr<unsigned char[]> input_;
  size_t inputAt_ = 0;
  size_t inputEnd_ = 0;
  bool inputEnded_ = false;
  bool atBoundary_ = true;
  int64_t frames_ = 0;
  bool ended_ = false;
  bool failed_ = false;
};

// True when the four bytes at head are the magic of an lz4 frame.
bool IsLz4FrameMagic(const unsigned char* head);
// True when they are the magic of a skippable frame (zstd's and lz4's alike), which a 32-bit
// little-endian size and that many bytes follow.
bool IsSkippableFrameMagic(const unsigned char* head);
