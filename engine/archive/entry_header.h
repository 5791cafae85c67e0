// CEntryHeader: one archive entry as the whole engine sees it, written by create and filled by
// every reader. A field the archive's format does not carry stays at its default (zero, empty):
// only a tar header has a magic, a version and owner names.
#pragma once

#include <cstdint>
#include <string>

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
};

inline constexpr uint32_t NoRecordedSize = 0xFFFFFFFFu;
