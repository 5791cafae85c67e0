// CArchive: one open archive, handled entry by entry: its stream, its kind and the current entry.
// Reading walks the entries here (readHeader, skipData); writing them is the tar writer's
// (engine/create/tar_writer.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/archive/entry_header.h"
#include "engine/streams/archive_file.h"

class CArchive {
public:
  CArchive() = default;
  CArchive(const CArchive&) = delete;
  CArchive& operator=(const CArchive&) = delete;
  // Closes.
  virtual ~CArchive();

  // mode as fopen ("wb", "rb"; a level digit may follow "wb"); type a type code or -1 to detect
  // when reading. True when the stream is open.
  bool open(const std::string& path, const char* mode, int32_t type);
  // Releases the stream; a second call does nothing. False when the stream's last bytes could
  // not be written or it met damage (the destructor, which closes too, cannot say so).
  bool close();

  // Reading (engine/read): the next entry, false at the end; throws on a damaged header.
  bool readHeader(CEntryHeader& out);
  // From the start of the current entry's data to the next header; false if the stream
  // cannot skip.
  bool skipData();

  CEntryHeader current;
  int32_t type = 0;
  std::unique_ptr<CArchiveFile> stream;
  int32_t entryCount = 0;
  std::unique_ptr<std::vector<char>> nameTable;

private:
  bool readTarHeader(CEntryHeader& entry);
  bool readCpioHeader(CEntryHeader& entry);
  bool readArHeader(CEntryHeader& entry);
  void readBsdName(CEntryHeader& entry);
  bool readSingleHeader(CEntryHeader& entry);
  bool arSignatureRead_ = false;
  // What the tar reader keeps from one header to the next (the pax global attributes).
  std::shared_ptr<struct CTarReadState> tarState_;
};
