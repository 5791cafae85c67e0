// The one table of type codes: each with its container, its compression and its display name.
#include "engine/archive/archive_format.h"

#include <cstring>

#include "engine/common/type_codes.h"

namespace {

struct TypeEntry {
  int32_t type;
  ArchiveFormat format;
  const char* name;   // at most 7 characters: the engine's buffers are 8 bytes
};

// "- gz-" has one blank and "-  z-" two; "cpiobz2" has no dot.
constexpr TypeEntry Types[] = {
    {TypeRaw, {Container::None, CompressionNone}, "-----"},
    {TypeTar, {Container::Tar, CompressionNone}, "-tar-"},
    {TypeTarGzip, {Container::Tar, CompressionGzip}, "-tgz-"},
    {TypeTarCompress, {Container::Tar, CompressionLzw}, "-taz-"},
    {TypeGzip, {Container::None, CompressionGzip}, "- gz-"},
    {TypeCompress, {Container::None, CompressionLzw}, "-  z-"},
    {TypeTarBzip2, {Container::Tar, CompressionBzip2}, "-tbz-"},
    {TypeBzip2, {Container::None, CompressionBzip2}, "-bz2-"},
    {TypeCpio, {Container::Cpio, CompressionNone}, "cpio"},
    {TypeCpioGzip, {Container::Cpio, CompressionGzip}, "cpio.gz"},
    {TypeCpioCompress, {Container::Cpio, CompressionLzw}, "cpio.z"},
    {TypeCpioBzip2, {Container::Cpio, CompressionBzip2}, "cpiobz2"},
    {TypeAr, {Container::Ar, CompressionNone}, "ar"},
    {TypeArGzip, {Container::Ar, CompressionGzip}, "ar.gz"},
    {TypeArCompress, {Container::Ar, CompressionLzw}, "ar.z"},
    {TypeArBzip2, {Container::Ar, CompressionBzip2}, "ar.bz2"},
};

constexpr const char* InvalidTypeName = "-err-";   // also for TypeUnknown

const TypeEntry* FindType(int32_t type) {
  for (const TypeEntry& e : Types) {
    if (e.type == type) return &e;
  }
  return nullptr;
}

}  // namespace

std::optional<ArchiveFormat> FormatOfType(int32_t type) {
  const TypeEntry* entry = FindType(type);
  if (!entry) return std::nullopt;
  return entry->format;
}

int32_t TypeOf(const ArchiveFormat& format) {
  for (const TypeEntry& e : Types) {
    if (e.format == format) return e.type;
  }
  return TypeUnknown;
}

bool ArchiveTypeName(int32_t type, char* buffer, size_t length) {
  if (length < 6) return false;
  const TypeEntry* entry = FindType(type);
  std::strncpy(buffer, entry ? entry->name : InvalidTypeName, length);
  return true;
}
