// The progress record and its date, time and attribute encodings.
#include "engine/read/progress_record.h"

#include <cstring>
#include <ctime>

#include "engine/archive/archive.h"
#include "engine/read/read_commands.h"
#include "platform/platform.h"

uint16_t DosDate(int64_t t) {
  std::tm local;
  // A time the C runtime cannot convert (negative ones on Windows) reads as 1 January 1980,
  // the date that 0 stands for.
  if (t == 0 || !platform::LocalTime(t, local)) return 33;
  return static_cast<uint16_t>((local.tm_year + 1900 - 1980) * 512 + (local.tm_mon + 1) * 32 + local.tm_mday);
}

uint16_t DosTime(int64_t t) {
  std::tm local;
  if (t == 0 || !platform::LocalTime(t, local)) return 0;
  return static_cast<uint16_t>(local.tm_hour * 2048 + local.tm_min * 32 + local.tm_sec / 2);
}

void AttributeText(uint32_t mode, char* buffer) {
  buffer[0] = '-';
  buffer[1] = '-';
  buffer[2] = (mode & 0400) ? '-' : 'H';
  buffer[3] = (mode & 0200) ? '-' : 'R';
  buffer[4] = '\0';
}

void CopyProgressText(char* field, size_t width, const std::string& text) {
  size_t n = text.size() < width ? text.size() : width;
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, width - n);
}

uint32_t ProgressCount(uint64_t bytes) {
  return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}

uint16_t RatioPerMille(uint64_t packed, uint64_t size) {
  if (size == 0) return 0;
  // packed * 1000 fits 64 bits for any packed below 2^54; beyond, the division goes first.
  const uint64_t ratio = packed < (uint64_t{1} << 54) ? packed * 1000 / size : packed / size * 1000;
  return static_cast<uint16_t>(ratio);
}

void FillProgressInfo(ProgressInfo& info, const CArchive& archive, const CEntryHeader& entry,
                      const std::string& destination) {
  std::memset(&info, 0, sizeof info);
  info.entrySize = ProgressCount(entry.size);
  info.bytesDone = 0;
  CopyProgressText(info.sourcePath, sizeof info.sourcePath, archive.pathName());
  CopyProgressText(info.destPath, sizeof info.destPath, destination);
  // No reader knows an entry's compressed length, and only the cpio crc variant carries a sum
  // of an entry's data; the record's fields for them stay 0 otherwise.
  const uint64_t packed = 0;
  info.packedSize = ProgressCount(packed);
  info.checksum = entry.recordedChecksum;
  info.systemType = 0;
  info.ratioPerMille = RatioPerMille(packed, entry.size);
  // A time the format does not record shows as the record's "no time", the one of 0.
  const int64_t mtime = entry.mtime ? entry.mtime->seconds : 0;
  info.dosDate = DosDate(mtime);
  info.dosTime = DosTime(mtime);
  AttributeText(entry.mode, info.attributeText);
  ArchiveTypeName(TypeOf(archive.archiveFormat()), info.typeText, sizeof info.typeText);
}
