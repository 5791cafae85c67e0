// CArchive: one open archive, handled entry by entry: its stream, its format and the current
// entry. Reading walks the entries here (readHeader, skipData) with the reader its format's row
// makes; writing them is the tar writer's (engine/create/tar_writer.h).
#pragma once

#include <cstdint>
#include <functional>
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
  // stream opens on it, and for an uncompressed file that no container claims: that is no
  // archive. Throws CKelpaException when the stream opened but its first content cannot be
  // read: damage (ErrFileRead) or data refused (ErrDataRefused), as further on.
  bool openForReading(const std::string& path);
  // The same on a source open already (a pipe, a descriptor given), which reads forward only as
  // well: nothing read to detect is lost to the entries.
  bool openForReading(std::unique_ptr<CByteSource> source);
  // Releases the stream; a second call does nothing. False when the stream's last bytes could
  // not be written or it met damage (the destructor, which closes too, cannot say so).
  bool close();

  // Takes a stream that is already open as an archive of format (for streams made elsewhere:
  // tests, fuzzers); what was open before is closed.
  void attach(std::unique_ptr<CStream> opened, const ArchiveFormat& archiveFormat);
  // Puts a thread of its own in front of a compressed stream being read, which decompresses
  // ahead while the caller writes out what it has (extraction; a list has nothing to overlap).
  void startReadAhead();
  // From the next readHeader on, the names of one file that the format lists apart (cpio's
  // hard-link groups) come out as one regular entry with the data and hardLink entries that
  // name it, however the archive spreads the data over them. Off by default: a list shows the
  // entries as the archive holds them.
  void resolveLinkGroups(bool on) { resolveLinkGroups_ = on; }

  // The next entry, which becomes current; false at the end. Throws CKelpaException on a
  // damaged header. At the end of a compressed archive the rest of its stream is read through
  // and dropped, so that the checks behind the container's end (a gzip member's CRC and length,
  // an xz stream's, ...) are made: damage there throws ErrFileRead, as it would in an entry.
  bool readHeader(CEntryHeader& out);
  // From the start of the current entry's data to the next header; false if the stream
  // cannot skip.
  bool skipData();
  // The same skip, in steps of 256 KiB through a compressed stream with afterStep called after
  // each (a skip there decompresses everything it passes over); afterStep may throw to stop.
  bool skipData(const std::function<void()>& afterStep);
  // After the last entry: true when one more read of the stream reports damage. A compressed
  // stream may skip lazily (zlib does), so a single compressed file cut short or failing its
  // check shows only on such a read.
  bool endsDamaged();

  // A single compressed file: its one entry's data is the rest of the stream, whatever size it
  // records.
  bool isSingleFile() const { return format_.container == Container::None; }
  // True when entries are written as tar headers and padded data; false for a single
  // compressed file (and any container the engine only reads), which is the data alone.
  bool writesTarEntries() const { return format_.container == Container::Tar; }

  // The entry last read, or last written (setCurrent).
  const CEntryHeader& current() const { return current_; }
  void setCurrent(const CEntryHeader& entry) { current_ = entry; }
  // Entries handed out so far by readHeader.
  int32_t entryCount() const { return entryCount_; }
  const ArchiveFormat& archiveFormat() const { return format_; }

  bool isOpen() const { return stream_ != nullptr; }
  // The file's path as the stream holds it.
  std::string pathName() const;
  // True when the stream decompresses (or compresses) what it carries.
  bool isCompressed() const;
  // How far into the archive file itself reading has got, in its own bytes; -1 when not known.
  int64_t sourcePosition() const;
  // Writes to the stream: the bytes it took, or -1 (no stream, or a failed write).
  int write(const void* data, int length);

private:
  friend class CEntryReader;  // reads the current entry's data from the stream

  ArchiveFormat format_;
  std::unique_ptr<CStream> stream_;

  CEntryHeader current_;
  int32_t entryCount_ = 0;
  bool resolveLinkGroups_ = false;
  // The reader of this walk, made by the format's row on the first readHeader.
  std::unique_ptr<CFormatReader> reader_;
  // The walk has reached the end of the container, and the stream's rest was read.
  bool ended_ = false;

  void readToEnd();
};

// Throws what a stream that answered -1 met: ErrDataRefused when it refused the data (refusal()),
// ErrInternal when the system would not give the memory a decoder needed within its limit,
// otherwise ErrFileRead, damage, naming the archive.
[[noreturn]] void ThrowUnreadable(const CStream& stream);
