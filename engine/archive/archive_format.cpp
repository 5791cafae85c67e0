// The one table of type codes: each with its container, its compression and its display name.
#include "engine/archive/archive_format.h"

#include <cstring>

#include "engine/common/type_codes.h"

namespace {

// Translates between a numeric type code, a container/compression pair and a short display name,
// all from one constant table. Lookups by code go through FindType, which serves both the pair and
// the name; the way back from a pair scans the same rows itself. No state changes after start-up,
// so calls may come in any order. A new kind of archive needs a single row here, and all three
// translations then know it.
struct TypeEntry {
  int32_t type;
  ArchiveFormat format;
  const char* name;   // at most 7 characters: the engine's buffers are 8 bytes
};

// "- gz-" has one blank and "-  z-" two; "cpiobz2" has no dot.
constexpr TypeEntry Types[] = {
    {TypeRaw, {Container::None, CompressionCode::None}, "-----"},
    {TypeTar, {Container::Tar, CompressionCode::None}, "-tar-"},
    {TypeTarGzip, {Container::Tar, CompressionCode::Gzip}, "-tgz-"},
    {TypeTarCompress, {Container::Tar, CompressionCode::Lzw}, "-taz-"},
    {TypeGzip, {Container::None, CompressionCode::Gzip}, "- gz-"},
    {TypeCompress, {Container::None, CompressionCode::Lzw}, "-  z-"},
    {TypeTarBzip2, {Container::Tar, CompressionCode::Bzip2}, "-tbz-"},
    {TypeBzip2, {Container::None, CompressionCode::Bzip2}, "-bz2-"},
    {TypeCpio, {Container::Cpio, CompressionCode::None}, "cpio"},
    {TypeCpioGzip, {Container::Cpio, CompressionCode::Gzip}, "cpio.gz"},
    {TypeCpioCompress, {Container::Cpio, CompressionCode::Lzw}, "cpio.z"},
    {TypeCpioBzip2, {Container::Cpio, CompressionCode::Bzip2}, "cpiobz2"},
    {TypeAr, {Container::Ar, CompressionCode::None}, "ar"},
    {TypeArGzip, {Container::Ar, CompressionCode::Gzip}, "ar.gz"},
    {TypeArCompress, {Container::Ar, CompressionCode::Lzw}, "ar.z"},
    {TypeArBzip2, {Container::Ar, CompressionCode::Bzip2}, "ar.bz2"},
    {TypeXz, {Container::None, CompressionCode::Xz}, "- xz-"},
    {TypeTarXz, {Container::Tar, CompressionCode::Xz}, "-txz-"},
    {TypeZstd, {Container::None, CompressionCode::Zstd}, "-zst-"},
    {TypeTarZstd, {Container::Tar, CompressionCode::Zstd}, "-tzst-"},
    {TypeLzma, {Container::None, CompressionCode::Lzma}, "-lzma-"},
    {TypeTarLzma, {Container::Tar, CompressionCode::Lzma}, "-tlzma"},
    {TypeLzip, {Container::None, CompressionCode::Lzip}, "- lz-"},
    {TypeTarLzip, {Container::Tar, CompressionCode::Lzip}, "-tlz-"},
    {TypeLz4, {Container::None, CompressionCode::Lz4}, "-lz4-"},
    {TypeTarLz4, {Container::Tar, CompressionCode::Lz4}, "-tlz4-"},
    {TypeCpioXz, {Container::Cpio, CompressionCode::Xz}, "cpio.xz"},
    {TypeCpioZstd, {Container::Cpio, CompressionCode::Zstd}, "cpiozst"},
    {TypeCpioLzma, {Container::Cpio, CompressionCode::Lzma}, "cpiolzm"},
    {TypeCpioLzip, {Container::Cpio, CompressionCode::Lzip}, "cpio.lz"},
    {TypeCpioLz4, {Container::Cpio, CompressionCode::Lz4}, "cpiolz4"},
    {TypeArXz, {Container::Ar, CompressionCode::Xz}, "ar.xz"},
    {TypeArZstd, {Container::Ar, CompressionCode::Zstd}, "ar.zst"},
    {TypeArLzma, {Container::Ar, CompressionCode::Lzma}, "ar.lzma"},
    {TypeArLzip, {Container::Ar, CompressionCode::Lzip}, "ar.lz"},
    {TypeArLz4, {Container::Ar, CompressionCode::Lz4}, "ar.lz4"},
};

constexpr const char* InvalidTypeName = "-err-";   // also for TypeUnknown

// The pointer leads into the constant table, so it stays valid and the caller frees nothing. Null
// means that no row has the code. Should two rows share a code, the first would win.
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
  // The raw code has a row too, so it gives an engaged optional holding None/None, not nullopt;
  // callers must tell those two answers apart.
  return entry->format;
}

int32_t TypeOf(const ArchiveFormat& format) {
  for (const TypeEntry& e : Types) {
    // Both halves must match: Cpio with Xz passes over the rows for plain xz and tar with xz and
    // stops at TypeCpioXz.
    if (e.format == format) return e.type;
  }
  return TypeUnknown;
}

bool ArchiveTypeName(int32_t type, char* buffer, size_t length) {
  // Six bytes are just enough for the five characters of "-err-" or "-tgz-" and their NUL; the
  // 7-character names need eight.
  if (length < 6) return false;
  const TypeEntry* entry = FindType(type);
  // An unknown code still counts as success, with the error name written. strncpy fills the
  // remainder with NULs, so length must not exceed the real buffer: "ar" with length 8 writes two
  // letters and six NULs.
  std::strncpy(buffer, entry ? entry->name : InvalidTypeName, length);
  return true;
}
