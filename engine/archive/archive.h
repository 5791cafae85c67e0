// CArchive: one open archive, handled entry by entry: its stream, its format and the current
// entry. Reading walks the entries here (readHeader, skipData) with the reader its format's row
// makes; writing them is the tar writer's (engine/create/tar_writer.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/archive/archive_format.h"
#include "engine/archive/entry_header.h"
#include "engine/streams/stream.h"

class CByteSource;
class CFormatReader;

class CArchive {
public:
  CArchive();
  CArchive(const CArchive&) = delete;
  CArchive& operator=(const CArchive&) = delete;
  // Closes.
  virtual ~CArchive();

  // Creates path for writing an archive of container in the stream options name (compression,
  // level, threads). True when the stream is open.
  bool open(const std::string& path, Container container, const StreamOptions& options);
  // Opens path once for reading: the stream its raw head calls for, and the container its first
  // content bytes show, looked at without consuming them (DetectArchiveFormat). False when no
  // stream opens on it, when its first content cannot be read, and for an uncompressed file
  // that no container claims: that is no archive.
  bool openForReading(const std::string& path);
  // The same on a source open already (a pipe, a descriptor given), which reads forward only as
  // well: nothing read to detect is lost to the entries.
  bool openForReading(std::unique_ptr<CByteSource> source);
  // Releases the stream; a second call does nothing. False when the stream's last bytes could
  // not be written or it met damage (the destructor, which closes too, cannot say so).
  bool close();

  // The next entry, which becomes current; false at the end. Throws CKelpaException on a
  // damaged header.
  bool readHeader(CEntryHeader& out);
  // From the start of the current entry's data to the next header; false if the stream
  // cannot skip.
  bool skipData();
  // A single compressed file: its one entry's data is the rest of the stream, whatever size it
  // records.
  bool isSingleFile() const { return format.container == Container::None; }

  CEntryHeader current;
  ArchiveFormat format;
  std::unique_ptr<CStream> stream;
  int32_t entryCount = 0;

private:
  // The reader of this walk, made by the format's row on the first readHeader.
  std::unique_ptr<CFormatReader> reader_;
};
