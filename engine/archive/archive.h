// CArchive: one open archive, handled entry by entry. Writing (open, writeHeader, writeFileData,
// close) lives in engine/create; reading (readHeader, skipData and the readers of each kind)
// in engine/read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/archive/entry_header.h"
#include "engine/streams/archive_file.h"

// Tar block layout, shared by the writer and the reader.
namespace tar {
inline constexpr int BlockSize = 512;
inline constexpr int NameOffset = 0, NameWidth = 100;
inline constexpr int ModeOffset = 100, UidOffset = 108, GidOffset = 116;
inline constexpr int SizeOffset = 124, MtimeOffset = 136;
inline constexpr int ChecksumOffset = 148, ChecksumWidth = 8;
inline constexpr int TypeFlagOffset = 156;
inline constexpr int LinkNameOffset = 157, LinkNameWidth = 100;
inline constexpr int MagicOffset = 257;   // 6 bytes magic + 2 bytes version
inline constexpr int UserNameOffset = 265, GroupNameOffset = 297, OwnerNameWidth = 32;
inline constexpr int DevMajorOffset = 329, DevMinorOffset = 337;
inline constexpr int AtimeOffset = 345, CtimeOffset = 357, VolumeOffsetOffset = 369;
inline constexpr const char* LongLinkName = "././@LongLink";
}  // namespace tar

// Sum of the 512 bytes as unsigned values, the checksum field counted as eight blanks.
uint32_t TarChecksum(const unsigned char* block);

class CArchive {
public:
  CArchive() = default;
  CArchive(const CArchive&) = delete;
  CArchive& operator=(const CArchive&) = delete;
  // Closes: a tar kind opened for writing gets its two end blocks.
  virtual ~CArchive();

  // mode as fopen ("wb", "rb"; a level digit may follow "wb"); type a type code or -1 to detect
  // when reading. True when the stream is open.
  bool open(const std::string& path, const char* mode, int32_t type);
  // Writes the entry's header (and a long-name record) for the tar kinds and makes it current.
  bool writeHeader(const CEntryHeader& entry);
  // Copies the file's bytes as the current entry's data, at most current.size bytes, padded
  // with zeros to current.size when the file shrank, then to the block size for the tar kinds.
  bool writeFileData(const std::string& path);
  // Ends and releases the archive; a second call does nothing. False when the end blocks or the
  // stream's last bytes could not be written (the destructor, which closes too, cannot say so).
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
  bool writing = false;
  std::unique_ptr<std::vector<char>> nameTable;

private:
  // Writes count zero bytes; throws ErrArchiveWrite when the stream takes fewer.
  void writeZeros(uint64_t count);
  // The buffer file data is copied through, made on the first copy.
  std::unique_ptr<unsigned char[]> copyBuffer_;
  bool readTarHeader(CEntryHeader& entry);
  bool readCpioHeader(CEntryHeader& entry);
  bool readArHeader(CEntryHeader& entry);
  bool readSingleHeader(CEntryHeader& entry);
  bool arSignatureRead_ = false;
};
