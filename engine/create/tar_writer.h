// CTarWriter: writes the entries of an archive opened for writing. In a tar container each entry
// is a 512-byte header block (after a pax header with its UTF-8 path when names are UTF-8 and
// this one has a byte above 0x7F, and after a long-name record when the name does not fit the 99
// bytes of the name field) followed by its data padded with zeros to whole blocks, and two zero blocks
// end the archive. With no container (a bare gzip or bzip2 file) only the data bytes are written.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/archive/archive.h"
#include "engine/archive/entry_header.h"

// The type flag of every entry create writes, files and directories alike (the stored name's
// "/" and the mode tell a directory); the records before an entry carry their own.
inline constexpr char FileTypeFlag = 0;

// Fills the 512-byte header block for entry with the type byte type: magic "ustar" with version "00", the
// user name "root" where the entry names none. Sizes and times that do not fit eleven octal
// digits (8 GiB and more; a time before 1970 or after 2242) are written in base 256.
void BuildTarHeader(const CEntryHeader& entry, unsigned char* block, char type = FileTypeFlag);

class CTarWriter {
public:
  // archive is open for writing (or has a stream set) and outlives the writer.
  explicit CTarWriter(CArchive& archive) : archive_(archive) {}
  CTarWriter(const CTarWriter&) = delete;
  CTarWriter& operator=(const CTarWriter&) = delete;
  // Ends the archive when finish() was not called (the way out by an exception): the end blocks
  // are written and the archive closed, and a failure there cannot be reported.
  ~CTarWriter();

  // Writes the entry's header (and its pax and long-name records) in a tar container and makes
  // the entry the archive's current one. Throws CKelpaException ErrArchiveWrite when the stream takes
  // fewer bytes ("LongLink filename write error", "header write error").
  void writeHeader(const CEntryHeader& entry);
  // How the copy of a file's data went. The entry gets exactly current.size bytes whatever the
  // file does meanwhile, so the archive's layout always matches its headers.
  enum class FileData {
    Complete,
    ReadFailed,  // a read failed: the rest of the entry is zeros
    Shrank,      // the file ended early: the rest of the entry is zeros
    Grew,        // the file holds more than current.size: the entry is cut there
  };
  // Copies the current entry's data from fd, a file open for reading, then pads it to whole
  // blocks in a tar container. Throws ErrArchiveWrite "can't write to arcfile" when the stream
  // takes fewer bytes; what the file does is the result.
  FileData writeFileData(int fd);
  // Writes the end blocks (tar) and closes the archive; a second call does nothing. False when
  // the end blocks or the stream's last bytes could not be written.
  bool finish();

  // When set, called after each piece of file data reaches the archive with the number of its
  // bytes; true stops the copy with ErrCancelled "Cancel button was pushed.".
  std::function<bool(uint64_t)> onData;

  // True when names are UTF-8: a name with a byte above 0x7F is written with a pax extended
  // header holding its "path" before the entry, so that every reader shows its characters.
  bool paxPathRecords = false;

private:
  bool isTar() const;
  // One header block for entry; throws ErrArchiveWrite ("header write error") when the stream
  // takes fewer than 512 bytes.
  void writeBlock(const CEntryHeader& entry, char type);
  // A header of entry's fields under name and type, sized for data, then data padded with
  // zeros to whole blocks in one write; dataMessage is thrown when the stream takes less.
  void writeRecord(const CEntryHeader& entry, const std::string& name, char type,
                   const std::string& data, const char* dataMessage);
  // Writes count zero bytes; throws ErrArchiveWrite when the stream takes fewer.
  void writeZeros(uint64_t count);

  CArchive& archive_;
  bool finished_ = false;
  // The buffer file data is copied through, made on the first copy.
  std::unique_ptr<unsigned char[]> copyBuffer_;
};
