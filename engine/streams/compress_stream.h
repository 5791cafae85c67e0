// CCompressStream: reads compress-format files (LZW, names ending in .Z) with a decoder of
// its own; it cannot write.
#pragma once

#include <cstdio>
#include <memory>

#include "engine/streams/stream.h"
#include "engine/streams/byte_ring.h"

class CCompressStream : public CStream {
public:
  CCompressStream();
  ~CCompressStream() override;

  // False for a write mode (the file is not touched), an unreadable file, wrong magic bytes or
  // a code width above 16 bits.
  bool open(const std::string& path, const char* mode) override;
  // The same on an open file, which the stream then owns (closed also on failure).
  bool openFile(std::FILE* file);
  // Decoded bytes delivered: length, or fewer at the end of the data. Corrupt data ends the
  // data: everything decoded before the damage is delivered, then every read gives 0.
  // -1 on a closed stream.
  int read(void* buffer, int length) override;
  int write(const void*, int) override { return -1; }
  bool close() override;
  int64_t sourcePosition() const override;
  int compressionCode() const override { return CompressionLzw; }
  std::string extractedName() const override { return suffixRuleName(".z"); }

  // True once corrupt data has been met.
  bool corrupt() const { return corrupt_; }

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
  std::FILE* file_ = nullptr;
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
  bool midBuffer_ = false;   // fill stopped early with the input buffer not yet decoded
};
