// CEntryReader: reads the data of an archive's current entry and never past it; finishing skips
// what is left of the data and its padding, so that the stream stands at the next header.
#pragma once

#include <cstdint>
#include <string>

class CArchive;
class CStream;

class CEntryReader {
public:
  CEntryReader() = default;
  CEntryReader(const CEntryReader&) = delete;
  CEntryReader& operator=(const CEntryReader&) = delete;
  // Finishes an entry still being read.
  ~CEntryReader();

  // Starts on archive's current entry (finishing one still being read). A container entry's
  // data is its recorded size; a single compressed file's is the rest of its stream. The
  // archive's stream must outlive the reading.
  void init(CArchive& archive);
  // Up to length bytes of the entry's data: fewer at its end, 0 after it (or before init), -1
  // when the stream fails to decode.
  int read(void* buffer, int length);
  // Skips the rest of the data and its padding; false when the stream could not skip there.
  // Does nothing (true) when no entry is being read.
  bool finish();
  // Lets go of the stream without skipping the rest of the data: for a command that stops
  // (cancelled), where skipping could mean decompressing a large entry to the end for nothing.
  void abandon() { stream_ = nullptr; }
  // False when the entry carries a checksum of its data (the cpio crc variant) and the bytes
  // read so far do not sum to it; meaningful once the whole data is read.
  bool checksumMatches() const;

private:
  CStream* stream_ = nullptr;
  uint64_t delivered_ = 0;
  uint64_t size_ = 0;
  bool wholeStream_ = false;  // the data is the rest of the stream, whatever size_ says
  const std::string* taken_ = nullptr;  // the data, when the format reader took it already
  int32_t dataAlign_ = 1;
  uint32_t alignBase_ = 0;
  bool summing_ = false;
  uint32_t expectedSum_ = 0;
  uint32_t sum_ = 0;
};
