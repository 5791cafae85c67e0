// CEntryHeader: one archive entry as the whole engine sees it, written by create and filled by
// every reader. A field the archive's format does not carry stays at its default (zero, empty):
// only a tar header has a magic, a version and owner names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/archive/sparse_map.h"

class CEntryHeader {
public:
  std::string name;
  uint32_t size = 0;         // all bits set: no length recorded (a single compressed file)
  uint32_t packedSize = 0;
  int32_t dataAlign = 0;     // 512 tar, 4 cpio, 2 ar, 1 single compressed file
  uint32_t mode = 0666;
  uint32_t uid = 0;
  uint32_t gid = 0;
  uint32_t mtime = 0;
  uint32_t checksum = 0;
  // checksum is the sum of the data bytes modulo 2^32 (the cpio crc variant), to be compared
  // with the data as it is read.
  bool dataChecksum = false;
  char typeFlag = 0;
  std::string linkName;
  char magic[6] = {};
  char version[2] = {};
  char userName[32] = {};
  char groupName[32] = {};
  uint32_t devMajor = 0;
  uint32_t devMinor = 0;
  uint32_t atime = 0;
  uint32_t ctime = 0;
  uint32_t volumeOffset = 0;

  // Read from today's formats, never written.
  // cpio: the file's inode and link count; names of one file share device and inode.
  uint32_t inode = 0;
  uint32_t linkCount = 0;
  // Bytes of the member before its data that count towards the data's padding (the name of a
  // BSD ar member stands there).
  uint32_t alignBase = 0;
  // A sparse file: size is the data stored, sparseMap says where it belongs, realSize is the
  // length of the file it makes.
  bool sparse = false;
  std::vector<SparseExtent> sparseMap;
  uint64_t realSize = 0;
  // A name from a pax header that the ANSI code page cannot hold: it cannot be written here
  // unless names are UTF-8 (--utf8=1), when utf8Name is the one to use.
  bool nameUnwritable = false;
  std::string utf8Name;   // the pax name as UTF-8, when the header gave one


  // The length of the file the entry makes: the real size of a sparse file, else size.
  uint64_t contentSize() const { return sparse ? realSize : size; }
};

inline constexpr uint32_t NoRecordedSize = 0xFFFFFFFFu;

// The file type in the high bits of an entry's mode, as cpio stores it and stat reports it.
inline constexpr uint32_t FileTypeMask = 0170000;
inline constexpr uint32_t DirectoryFileType = 0040000;
inline constexpr uint32_t RegularFileType = 0100000;
inline constexpr uint32_t SymbolicLinkFileType = 0120000;
