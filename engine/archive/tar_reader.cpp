// The tar reader: 512-byte header blocks (old-style, POSIX ustar and GNU alike), GNU long-name
// records, data padded to 512 bytes, the archive ended by a zero block or by the end of the file.
#include <algorithm>
#include <cstring>
#include <string>

#include "engine/archive/archive.h"
#include "engine/archive/tar_layout.h"
#include "engine/common/kelpa_exception.h"
#include "engine/archive/entry_layout.h"
#include "engine/archive/header_fields.h"

namespace {

// The longest GNU long name kept. GNU tar's own names stay far below it (PATH_MAX); a record
// claiming more is damaged or hostile and is refused before anything is allocated for it.
constexpr uint32_t MaxLongNameSize = 64 * 1024;

bool IsZeroBlock(const unsigned char* block) {
  return std::all_of(block, block + tar::BlockSize, [](unsigned char c) { return c == 0; });
}

bool ChecksumMatches(const unsigned char* block) {
  return header::Number(block + tar::ChecksumOffset, tar::ChecksumWidth, 8) ==
         int64_t{TarChecksum(block)};
}

// GNU writes sizes of 8 GiB and more in base 256, flagged by the high bit of the first byte:
// more than an entry's 32-bit size holds.
uint32_t SizeField(const unsigned char* block) {
  const unsigned char* field = block + tar::SizeOffset;
  if (field[0] & 0x80) throw CKelpaException(msg::HeaderRead, ErrHeaderRead);
  return header::EntrySize(header::Number(field, tar::MtimeOffset - tar::SizeOffset, 8));
}

uint32_t Octal(const unsigned char* block, int offset, int width) {
  return static_cast<uint32_t>(header::Number(block + offset, width, 8));
}

// One header block: false for the end (no bytes at all, or a zero block). readError and
// checksumError are the messages of a short block and of a checksum mismatch.
bool ReadBlock(CArchiveFile& stream, unsigned char* block, const char* readError,
               const char* checksumError) {
  int n = stream.read(block, tar::BlockSize);
  if (n == 0) return false;
  if (n != tar::BlockSize) throw CKelpaException(readError, ErrHeaderRead);
  if (IsZeroBlock(block)) return false;
  if (!ChecksumMatches(block)) throw CKelpaException(checksumError, ErrHeaderChecksum);
  return true;
}

// The data of a long-name record: the full name of the entry whose header follows, padded to
// whole blocks. The record is consumed whole; the name ends after size bytes or at a NUL.
std::string ReadLongName(CArchiveFile& stream, uint32_t size) {
  if (size > MaxLongNameSize) throw CKelpaException(msg::LongLinkName, ErrHeaderRead);
  std::string data(static_cast<size_t>(PaddedDataLength(size, tar::BlockSize)), '\0');
  int n = data.empty() ? 0 : stream.read(&data[0], static_cast<int>(data.size()));
  if (n <= 0 || static_cast<uint32_t>(n) < size) {
    throw CKelpaException(msg::LongLinkName, ErrHeaderRead);
  }
  data.resize(size);
  size_t nul = data.find('\0');
  if (nul != std::string::npos) data.resize(nul);
  return data;
}

void FillFromBlock(CEntryHeader& entry, const unsigned char* block) {
  entry.size = SizeField(block);
  entry.dataAlign = tar::BlockSize;
  entry.mode = Octal(block, tar::ModeOffset, 8);
  entry.uid = Octal(block, tar::UidOffset, 8);
  entry.gid = Octal(block, tar::GidOffset, 8);
  entry.mtime = Octal(block, tar::MtimeOffset, 12);
  entry.checksum = Octal(block, tar::ChecksumOffset, tar::ChecksumWidth);
  entry.typeFlag = static_cast<char>(block[tar::TypeFlagOffset]);
  entry.linkName = header::Text(block + tar::LinkNameOffset, tar::LinkNameWidth);
  // magic and version are one 8-byte field as far as copying goes: "ustar", NUL, "00" reads
  // back as "ustar" and zeros.
  char magicAndVersion[8];
  header::CopyPadded(magicAndVersion, block + tar::MagicOffset, 8);
  std::memcpy(entry.magic, magicAndVersion, sizeof entry.magic);
  std::memcpy(entry.version, magicAndVersion + sizeof entry.magic, sizeof entry.version);
  header::CopyPadded(entry.userName, block + tar::UserNameOffset, tar::OwnerNameWidth);
  header::CopyPadded(entry.groupName, block + tar::GroupNameOffset, tar::OwnerNameWidth);
  entry.devMajor = Octal(block, tar::DevMajorOffset, 8);
  entry.devMinor = Octal(block, tar::DevMinorOffset, 8);
  // In a ustar header these bytes are the name prefix; they are read as numbers all the same.
  entry.atime = Octal(block, tar::AtimeOffset, 12);
  entry.ctime = Octal(block, tar::CtimeOffset, 12);
  entry.volumeOffset = Octal(block, tar::VolumeOffsetOffset, 12);
}

}  // namespace

bool CArchive::readTarHeader(CEntryHeader& entry) {
  unsigned char block[tar::BlockSize];
  if (!ReadBlock(*stream, block, msg::HeaderRead, msg::HeaderChecksum)) return false;
  if (block[tar::TypeFlagOffset] == tar::LongNameType) {
    std::string longName = ReadLongName(*stream, SizeField(block));
    if (!ReadBlock(*stream, block, msg::HeaderReadLongLink, msg::HeaderChecksumLongLink)) {
      return false;
    }
    entry.name = std::move(longName);
  } else {
    entry.name = header::Text(block + tar::NameOffset, tar::NameWidth);
  }
  FillFromBlock(entry, block);
  return true;
}
