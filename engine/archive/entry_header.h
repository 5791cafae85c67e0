// CEntryHeader: one archive entry as the whole engine sees it, whatever format it came from. Every
// reader translates its own header into it (the tar type flag, cpio's mode bits, ar's fixed
// fields) and create fills it from a file's status for the writer. What a format keeps for itself
// (tar's magic, version and type flag, cpio's inode and link count, GNU's volume offset) stays
// inside that format's reader: nothing past engine/archive needs to know which
// format an entry came from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/archive/sparse_map.h"

// What an entry makes on disk.
enum class EntryKind {
  regular,
  directory,
  symbolicLink,     // linkTarget: the link's text, as written
  hardLink,         // linkTarget: the name of an earlier entry of the same archive
  fifo,
  characterDevice,  // devMajor, devMinor
  blockDevice,      // devMajor, devMinor
};

// A point in time: seconds since 1970-01-01 00:00 UTC (negative before it) and the part of the
// second after them, so -5.25 is seconds -6 with nanoseconds 750000000.
struct EntryTime {
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;  // 0 to 999999999
  bool operator==(const EntryTime& other) const {
    return seconds == other.seconds && nanoseconds == other.nanoseconds;
  }
};

class CEntryHeader {
public:
  std::string name;
  EntryKind kind = EntryKind::regular;
  std::string linkTarget;

  // The bytes of data stored in the archive after the header (for a sparse file, the stored
  // runs only). sizeRecorded is false where the format keeps no length (a single compressed
  // file whose stream does not say): the data is then the rest of the stream.
  uint64_t size = 0;
  bool sizeRecorded = true;

  uint32_t mode = 0666;  // permission bits, and the file-type bits where the format has them
  uint32_t uid = 0;
  uint32_t gid = 0;
  std::string userName;   // empty: none recorded
  std::string groupName;
  uint32_t devMajor = 0;
  uint32_t devMinor = 0;

  // Empty where the format records no such time (a single compressed file without a stored time;
  // tar's atime and ctime outside GNU headers and pax records). A recorded 0 is 1970-01-01.
  std::optional<EntryTime> mtime;
  std::optional<EntryTime> atime;
  std::optional<EntryTime> ctime;

  // Where the data lies, for the entry reader and the skip to the next header: the data is padded
  // to a multiple of dataAlign (512 tar, 4 cpio, 2 ar, 1 single compressed file), counted from
  // alignBase bytes before it (the name of a BSD ar member stands there). Set by the readers; the
  // writer leaves them.
  int32_t dataAlign = 0;
  uint32_t alignBase = 0;
  // True when the reader has taken the whole data, and its padding, into linkTarget (a cpio
  // symbolic link, whose data is its target): size still says how long the data is, the entry
  // reader hands it out from linkTarget, and nothing of it is left in the stream.
  bool dataInLinkTarget = false;
  // A sum of the data bytes modulo 2^32 that the data must match as it is read (the cpio crc
  // variant). It describes the data, not the header, so the entry reader that reads the data
  // checks it.
  std::optional<uint32_t> dataChecksum;
  // The check value the header recorded, as read: tar's header checksum, cpio's check field; 0
  // where the format has none. Only shown (the progress record carries it to callers of the
  // DLL); the readers check tar's themselves, and dataChecksum is what the data must match.
  uint32_t recordedChecksum = 0;

  // A sparse file: size is the data stored, sparseMap says where it belongs, realSize is the
  // length of the file it makes.
  bool sparse = false;
  std::vector<SparseExtent> sparseMap;
  uint64_t realSize = 0;

  // A name from a pax header that the ANSI code page cannot hold: it cannot be written here
  // unless names are UTF-8 (--utf8=1), when utf8Name is the one to use.
  bool nameUnwritable = false;
  std::string utf8Name;  // the pax name as UTF-8, when the header gave one

  // The length of the file the entry makes: the real size of a sparse file, else size.
  uint64_t contentSize() const { return sparse ? realSize : size; }
};

// The file type in the high bits of an entry's mode, as cpio stores it and stat reports it.
inline constexpr uint32_t FileTypeMask = 0170000;
inline constexpr uint32_t FifoFileType = 0010000;
inline constexpr uint32_t CharacterDeviceFileType = 0020000;
inline constexpr uint32_t DirectoryFileType = 0040000;
inline constexpr uint32_t BlockDeviceFileType = 0060000;
inline constexpr uint32_t RegularFileType = 0100000;
inline constexpr uint32_t SymbolicLinkFileType = 0120000;

// The kind the file-type bits of a mode name; a regular file for bits that name none of the
// kinds (sockets among them), as a file is what such an entry's data can make.
inline EntryKind KindOfMode(uint32_t mode) {
  switch (mode & FileTypeMask) {
    case DirectoryFileType: return EntryKind::directory;
    case SymbolicLinkFileType: return EntryKind::symbolicLink;
    case FifoFileType: return EntryKind::fifo;
    case CharacterDeviceFileType: return EntryKind::characterDevice;
    case BlockDeviceFileType: return EntryKind::blockDevice;
    default: return EntryKind::regular;
  }
}
