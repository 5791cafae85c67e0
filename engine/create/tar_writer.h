// CTarWriter: writes the entries of an archive opened for writing. In a tar container each entry
// is a 512-byte header block followed by its data padded with zeros to whole blocks, and two
// zero blocks end the archive. Before the header come the records that say what its fields
// cannot, each only where the entry needs it: a pax extended header (a UTF-8 name or link target
// above 0x7F when names are UTF-8; a size of 8 GiB or more; a time before 1970 or from 2242 on,
// with its fraction whenever the header is written anyway; ids beyond seven octal digits, owner
// names over 31 bytes; a sparse file's map in the pax 1.0 form), then GNU long-name and
// long-link records for a name or link target that does not fit its 99 bytes. An entry that
// needs none is written exactly as it always was. With no container (a bare gzip or bzip2 file)
// only the data bytes are written.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/archive/archive.h"
#include "engine/archive/entry_header.h"

// The type flag of the files and directories create writes (the stored name's "/" and the mode
// tell a directory); links, devices and FIFOs have their own ('1' to '4', '6'), and so do the
// records before an entry.
inline constexpr char FileTypeFlag = 0;

// Fills the 512-byte header block for entry with the type byte type: magic "ustar" with version
// "00", the user name "root" where the entry names none and its user id is 0, the group name,
// a link's target (its first 99 bytes), a device's numbers. Sizes and times that do not fit
// eleven octal digits (8 GiB and more; a time before 1970 or after 2242) are written in base 256.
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
  // blocks in a tar container. A sparse entry's data is its map, then each stretch of its map
  // read from where it stands in the file. Throws ErrArchiveWrite "can't write to arcfile" when the stream
  // takes fewer bytes; what the file does is the result.
  FileData writeFileData(int fd);
  // Writes the end blocks (tar) and closes the archive; a second call does nothing. False when
  // the end blocks or the stream's last bytes could not be written.
  bool finish();

  // When set, called after each piece of file data reaches the archive with the number of its
  // bytes; true stops the copy with ErrCancelled "Cancel button was pushed.".
  std::function<bool(uint64_t)> onData;

  // True when names are UTF-8: a name or link target with a byte above 0x7F is written with a
  // pax extended header holding its "path" or "linkpath" before the entry, so that every reader
  // shows its characters.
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
  // Copies up to length bytes from fd to the archive, adding what the archive took to written.
  // lastRun: the file should end after them, which the result tells (Grew when it does not).
  FileData copyRun(int fd, uint64_t length, uint64_t& written, bool lastRun);

  CArchive& archive_;
  bool finished_ = false;
  // The buffer file data is copied through, made on the first copy.
  std::unique_ptr<unsigned char[]> copyBuffer_;
  // The current entry's sparse map as its data begins with it (empty for any other entry).
  std::string sparseMap_;
};
