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

void FillProgressInfo(ProgressInfo& info, const CArchive& archive, const std::string& destination) {
  const CEntryHeader& entry = archive.current;
  std::memset(&info, 0, sizeof info);
  info.entrySize = entry.size;
  info.bytesDone = 0;
  CopyProgressText(info.sourcePath, sizeof info.sourcePath, archive.stream->pathName());
  CopyProgressText(info.destPath, sizeof info.destPath, destination);
  info.packedSize = entry.packedSize;
  info.checksum = entry.checksum;
  info.systemType = 0;
  info.ratioPerMille = entry.size == 0 ? 0 : static_cast<uint16_t>(entry.packedSize * 1000u / entry.size);
  info.dosDate = DosDate(entry.mtime);
  info.dosTime = DosTime(entry.mtime);
  AttributeText(entry.mode, info.attributeText);
  ArchiveTypeName(TypeOf(archive.format), info.typeText, sizeof info.typeText);
}
