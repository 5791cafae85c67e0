// CEntryReader: reads the data of an archive's current entry and never past it; finishing skips
// what is left of the data and its padding.
#pragma once

#include <cstdint>

class CArchive;
class CArchiveFile;

class CEntryReader {
public:
  CEntryReader() = default;
  CEntryReader(const CEntryReader&) = delete;
  CEntryReader& operator=(const CEntryReader&) = delete;
  ~CEntryReader();

  bool init(CArchive& archive);
  int read(void* buffer, int length);
  bool finish();

private:
  CArchiveFile* stream_ = nullptr;
  int64_t delivered_ = 0;
  int64_t size_ = 0;   // -1: until the stream ends
  int32_t dataAlign_ = 1;
  uint32_t alignBase_ = 0;
};
