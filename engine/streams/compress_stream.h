// CCompressStream: reads compress-format files (LZW, names ending in .Z) with a decoder of
// its own; it cannot write.
#pragma once

#include <memory>

#include "engine/streams/stream.h"
#include "engine/streams/byte_ring.h"

class CByteSource;

class CCompressStream : public CStream {
public:
  CCompressStream();
  ~CCompressStream() override;

  // Reads the compressed data that begins where source stands. False (the source let go) for
  // wrong magic bytes or a code width above 16 bits.
  bool open(std::unique_ptr<CByteSource> source);
  // False when corrupt data was met, or the input could not be read.
  bool close() override;
  int64_t sourcePosition() const override;
  CompressionCode compressionCode() const override { return CompressionCode::Lzw; }
  std::string extractedName() const override { return suffixRuleName(".z"); }

  // True once corrupt data has been met.
  bool corrupt() const { return corrupt_; }

protected:
  // Decoded bytes delivered: length, or fewer at the end of the data. Corrupt data ends the
  // data: everything decoded before the damage is delivered, then every read gives 0.
  // -1 on a closed stream.
  int readContent(void* buffer, int length) override;

private:
  void refill();
  bool fill();

  static constexpr int ReadSize = 512;
  static constexpr int InputReserve = 64;   // a refill reads when fewer bytes than this remain
  // Slack behind the buffer: a code is fetched as three bytes, the last two of which may lie
  // behind the bytes held.
  static constexpr int FetchSlack = 8;

  struct Tables;
  std::unique_ptr<Tables> tables_;
  std::unique_ptr<CByteSource> source_;
  CByteRing ring_;

  unsigned char input_[ReadSize + InputReserve + FetchSlack] = {};
  int maxBits_ = 0;
  bool blockMode_ = false;
  int inputSize_ = 0;
  int lastRead_ = 0;
  int bitPos_ = 0;
  int usableBits_ = 0;
  int codeBits_ = 0;
  int maxCode_ = 0;
  int freeCode_ = 0;
  int oldCode_ = -1;
  int finChar_ = 0;
  bool endOfInput_ = false;
  bool corrupt_ = false;
  bool readFailed_ = false;
  bool midBuffer_ = false;   // fill stopped early with the input buffer not yet decoded
};
