// The tar reader: 512-byte header blocks (old-style, POSIX ustar and GNU alike), data padded to
// 512 bytes, the archive ended by a zero block or by the end of the file. Before an entry's
// header may come records about it: GNU long names and link names, pax extended headers (for
// the next entry or for all after it), GNU volume labels. A POSIX header's name prefix holds the
// name's folders; GNU and pax sparse files carry the map of their data.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/archive/archive.h"
#include "engine/archive/tar_layout.h"
#include "engine/common/kelpa_exception.h"
#include "engine/archive/entry_layout.h"
#include "engine/archive/formats.h"
#include "engine/archive/header_fields.h"
#include "engine/archive/pax_header.h"
#include "engine/archive/sparse_map.h"
#include "platform/platform.h"

namespace {

// The longest GNU long name kept. GNU tar's own names stay far below it (PATH_MAX); a record
// claiming more is damaged or hostile and is refused before anything is allocated for it.
constexpr uint32_t MaxLongNameSize = 64 * 1024;

bool IsZeroBlock(const unsigned char* block) {
  return std::all_of(block, block + tar::BlockSize, [](unsigned char c) { return c == 0; });
}

// POSIX ustar and pax: "ustar", a NUL and "00". GNU writes "ustar  " and a NUL.
bool IsPosixHeader(const unsigned char* block) {
  return std::memcmp(block + tar::MagicOffset, "ustar\0" "00", 8) == 0;
}

bool ChecksumMatches(const unsigned char* block) {
  return header::Number(block + tar::ChecksumOffset, tar::ChecksumWidth, 8) ==
         int64_t{TarChecksum(block)};
}

// Octal, or base 256 (GNU and bsdtar write a size of 8 GiB and more so, which an entry's 32-bit
// size cannot hold and refuses).
uint32_t SizeField(const unsigned char* block) {
  return header::EntrySize(header::TarNumber(block + tar::SizeOffset, tar::MtimeOffset - tar::SizeOffset));
}

// A number that may be written in base 256, held in 32 bits: a value outside is held at the
// nearer end (a time before 1970 becomes 0, which extraction treats as no time recorded).
uint32_t Clamped(int64_t value) {
  if (value < 0) return 0;
  return value > int64_t{0xFFFFFFFF} ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

uint32_t Wide(const unsigned char* block, int offset, int width) {
  return Clamped(header::TarNumber(block + offset, width));
}

uint32_t Octal(const unsigned char* block, int offset, int width) {
  return static_cast<uint32_t>(header::Number(block + offset, width, 8));
}

// Bytes that end before a header or a record does. When the stream knows of damage (its next
// read fails: data that does not decode, a compressed stream cut short), that damage is what
// is reported, as anywhere else; a content that simply ends there is a header not read whole.
[[noreturn]] void ThrowShort(const CArchive& archive, const char* readError) {
  char probe;
  if (archive.stream->read(&probe, 1) < 0) ThrowArchiveDamaged(archive);
  throw CKelpaException(readError, ErrHeaderRead);
}

// Reads all of length bytes, or throws as ThrowShort does.
void ReadWhole(const CArchive& archive, void* buffer, int length, const char* readError) {
  if (length <= 0) return;
  int n = archive.stream->read(buffer, length);
  if (n < 0) ThrowArchiveDamaged(archive);
  if (n != length) ThrowShort(archive, readError);
}

// One header block: false for the end (no bytes at all, or a zero block). readError and
// checksumError are the messages of a short block and of a checksum mismatch.
bool ReadBlock(const CArchive& archive, unsigned char* block, const char* readError,
               const char* checksumError) {
  int n = archive.stream->read(block, tar::BlockSize);
  if (n < 0) ThrowArchiveDamaged(archive);
  if (n == 0) return false;
  if (n != tar::BlockSize) ThrowShort(archive, readError);
  if (IsZeroBlock(block)) return false;
  if (!ChecksumMatches(block)) throw CKelpaException(checksumError, ErrHeaderChecksum);
  return true;
}

// The data of a long-name record: the full name of the entry whose header follows, padded to
// whole blocks. The record is consumed whole; the name ends after size bytes or at a NUL that
// only NULs follow.
std::string ReadLongName(const CArchive& archive, uint32_t size) {
  if (size > MaxLongNameSize) throw CKelpaException(msg::LongLinkName, ErrHeaderRead);
  std::string data(static_cast<size_t>(PaddedDataLength(size, tar::BlockSize)), '\0');
  // The padding may be missing at the very end of a plain file; the name itself may not.
  int n = data.empty() ? 0 : archive.stream->read(&data[0], static_cast<int>(data.size()));
  if (n < 0) ThrowArchiveDamaged(archive);
  if (n <= 0 || static_cast<uint32_t>(n) < size) ThrowShort(archive, msg::LongLinkName);
  return header::NameText(data.data(), size);
}

void FillFromBlock(CEntryHeader& entry, const unsigned char* block) {
  entry.size = SizeField(block);
  entry.dataAlign = tar::BlockSize;
  entry.mode = Octal(block, tar::ModeOffset, 8);
  entry.uid = Wide(block, tar::UidOffset, 8);
  entry.gid = Wide(block, tar::GidOffset, 8);
  entry.mtime = Wide(block, tar::MtimeOffset, 12);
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
  // Only GNU headers keep times here; in a POSIX header these bytes are the name prefix.
  if (!IsPosixHeader(block)) {
    entry.atime = Octal(block, tar::AtimeOffset, 12);
    entry.ctime = Octal(block, tar::CtimeOffset, 12);
    entry.volumeOffset = Octal(block, tar::VolumeOffsetOffset, 12);
  }
}

// The name of a header block: a POSIX header with a prefix holds the name's folders there.
std::string BlockName(const unsigned char* block) {
  std::string name = header::Text(block + tar::NameOffset, tar::NameWidth);
  if (IsPosixHeader(block)) {
    std::string prefix = header::Text(block + tar::PrefixOffset, tar::PrefixWidth);
    if (!prefix.empty()) name = prefix + "/" + name;
  }
  return name;
}

// The data of an extended header: its records, read whole and padded to blocks.
std::vector<pax::Record> ReadPaxRecords(const CArchive& archive, uint32_t size) {
  if (size > pax::MaxHeaderSize) throw CKelpaException(msg::HeaderRead, ErrHeaderRead);
  std::string data(static_cast<size_t>(PaddedDataLength(size, tar::BlockSize)), '\0');
  if (!data.empty()) ReadWhole(archive, &data[0], static_cast<int>(data.size()), msg::HeaderRead);
  return pax::ParseRecords(data.data(), size);
}

void SkipRecordData(const CArchive& archive, uint32_t size) {
  if (size > 0 && !SkipForward(*archive.stream, PaddedDataLength(size, tar::BlockSize))) {
    ThrowShort(archive, msg::HeaderRead);
  }
}

[[noreturn]] void Damaged() { throw CKelpaException(msg::HeaderRead, ErrHeaderRead); }

uint64_t Unsigned(const std::string& value) {
  uint64_t n = 0;
  if (!pax::ParseUnsigned(value, n)) Damaged();
  return n;
}

// A name from a pax header: UTF-8 unless the header says its names are bytes. Where the code
// page cannot hold it, the bytes stay and the entry is marked as one that cannot be written.
void SetPaxName(std::string& field, const std::string& value, bool binary, CEntryHeader& entry) {
  // A record's value may hold any byte, but a name cut short at a NUL is another name.
  if (header::HoldsNul(value)) Damaged();
  if (binary) {
    field = value;
    return;
  }
  if (&field == &entry.name) entry.utf8Name = value;
  if (!platform::Utf8ToAnsi(value, field)) {
    field = value;
    entry.nameUnwritable = true;
  }
}

void CopyOwnerName(char* field, const std::string& value) {
  if (header::HoldsNul(value)) Damaged();
  header::CopyPadded(field, reinterpret_cast<const unsigned char*>(value.c_str()),
                     static_cast<int>(std::min<size_t>(value.size() + 1, tar::OwnerNameWidth)));
}

void ApplyPax(const pax::CAttributes& a, CEntryHeader& entry) {
  const std::string* charset = a.find("hdrcharset");
  const bool binary = charset && *charset == "BINARY";
  if (const std::string* v = a.find("path")) SetPaxName(entry.name, *v, binary, entry);
  if (const std::string* v = a.find("linkpath")) SetPaxName(entry.linkName, *v, binary, entry);
  if (const std::string* v = a.find("size")) entry.size = header::EntrySize(static_cast<int64_t>(std::min<uint64_t>(Unsigned(*v), uint64_t{1} << 40)));
  if (const std::string* v = a.find("mtime")) {
    int64_t t = 0;
    if (!pax::ParseTime(*v, t)) Damaged();
    entry.mtime = Clamped(t);
  }
  if (const std::string* v = a.find("uid")) entry.uid = static_cast<uint32_t>(Unsigned(*v));
  if (const std::string* v = a.find("gid")) entry.gid = static_cast<uint32_t>(Unsigned(*v));
  if (const std::string* v = a.find("uname")) CopyOwnerName(entry.userName, *v);
  if (const std::string* v = a.find("gname")) CopyOwnerName(entry.groupName, *v);
}

// GNU's old sparse header: four extents in the header, then extension blocks of 21 while the
// flag after the extents says another follows.
void ReadOldSparse(const CArchive& archive, const unsigned char* block, CEntryHeader& entry) {
  sparse::ReadOldExtents(block, sparse::OldHeaderExtentsOffset, sparse::OldHeaderExtentCount, entry.sparseMap);
  entry.realSize = static_cast<uint64_t>(std::max<int64_t>(0, header::TarNumber(block + sparse::OldHeaderRealSizeOffset, sparse::OldNumberWidth)));
  bool extended = block[sparse::OldHeaderExtendedOffset] != 0;
  unsigned char extension[tar::BlockSize];
  while (extended) {
    ReadWhole(archive, extension, tar::BlockSize, msg::HeaderRead);
    sparse::ReadOldExtents(extension, 0, sparse::OldExtensionExtentCount, entry.sparseMap);
    extended = extension[sparse::OldExtensionExtendedOffset] != 0;
  }
  entry.sparse = true;
}

// The 1.0 form's map at the start of the data: whole blocks, taken off the entry's data.
void ReadMapFromData(const CArchive& archive, CEntryHeader& entry) {
  sparse::CMapText text;
  char block[tar::BlockSize];
  uint32_t consumed = 0;
  while (!text.complete()) {
    if (consumed + tar::BlockSize > entry.size) Damaged();
    ReadWhole(archive, block, tar::BlockSize, msg::HeaderRead);
    consumed += tar::BlockSize;
    if (!text.feed(block, sizeof block)) Damaged();
  }
  entry.size -= consumed;
  entry.sparseMap = text.take();
}

// The pax sparse forms: 1.0 (GNU.sparse.major 1, the map in the data), 0.1 (GNU.sparse.map) and
// 0.0 (GNU.sparse.offset and GNU.sparse.numbytes repeated). The real name, where the form moves
// it out of the way, is GNU.sparse.name.
void ApplyPaxSparse(const CArchive& archive, const pax::CAttributes& a, CEntryHeader& entry) {
  const std::string* major = a.find("GNU.sparse.major");
  const std::string* map = a.find("GNU.sparse.map");
  const bool oldest = !a.sparseOffsets.empty() || !a.sparseLengths.empty() || a.find("GNU.sparse.numblocks");
  if (!major && !map && !oldest) return;
  const std::string* real = a.find("GNU.sparse.realsize");
  if (!real) real = a.find("GNU.sparse.size");
  if (!real) Damaged();
  entry.realSize = Unsigned(*real);
  if (major) {
    if (*major != "1") Damaged();
    ReadMapFromData(archive, entry);
  } else if (map) {
    if (!sparse::ParseList(*map, entry.sparseMap)) Damaged();
  } else {
    if (a.sparseOffsets.size() != a.sparseLengths.size()) Damaged();
    for (size_t i = 0; i < a.sparseOffsets.size(); ++i) {
      entry.sparseMap.push_back(SparseExtent{a.sparseOffsets[i], a.sparseLengths[i]});
    }
  }
  const std::string* charset = a.find("hdrcharset");
  if (const std::string* name = a.find("GNU.sparse.name")) {
    SetPaxName(entry.name, *name, charset && *charset == "BINARY", entry);
  }
  entry.sparse = true;
}

}  // namespace

namespace {

// Headers one block at a time. Kept from one entry to the next: the pax global attributes, which
// hold from their header to the end of the archive.
class CTarReader : public CFormatReader {
public:
  bool readHeader(CArchive& archive, CEntryHeader& entry) override {
    unsigned char block[tar::BlockSize];
    // Records that describe the next entry come first, each a header of its own: GNU long names
    // and link names, pax extended headers for the next entry or for all that follow, and GNU
    // volume labels, which are no entry.
    std::string longName, longLink;
    bool haveLongName = false, haveLongLink = false;
    pax::CAttributes local = global_;
    const char* readError = msg::HeaderRead;
    const char* checksumError = msg::HeaderChecksum;
    for (;;) {
      if (!ReadBlock(archive, block, readError, checksumError)) return false;
      const char type = static_cast<char>(block[tar::TypeFlagOffset]);
      if (type == tar::LongNameType || type == tar::LongLinkType) {
        (type == tar::LongNameType ? longName : longLink) = ReadLongName(archive, SizeField(block));
        (type == tar::LongNameType ? haveLongName : haveLongLink) = true;
        readError = msg::HeaderReadLongLink;
        checksumError = msg::HeaderChecksumLongLink;
      } else if (type == tar::PaxLocalType || type == tar::PaxGlobalType) {
        std::vector<pax::Record> records = ReadPaxRecords(archive, SizeField(block));
        if (type == tar::PaxGlobalType) global_.apply(records);
        local.apply(records);
      } else if (type == tar::VolumeLabelType) {
        SkipRecordData(archive, SizeField(block));
      } else {
        break;
      }
    }
    entry.name = haveLongName ? longName : BlockName(block);
    FillFromBlock(entry, block);
    if (haveLongLink) entry.linkName = longLink;
    if (block[tar::TypeFlagOffset] == tar::OldSparseType) ReadOldSparse(archive, block, entry);
    if (!local.empty()) {
      ApplyPax(local, entry);
      ApplyPaxSparse(archive, local, entry);
    }
    // A map that does not fit its data would write outside the file or lose the archive's place.
    if (entry.sparse && !CSparseMap{entry.sparseMap, entry.realSize}.fits(entry.size)) Damaged();
    return true;
  }

private:
  pax::CAttributes global_;
};

}  // namespace

// A whole first block whose checksum field holds its checksum.
bool TarBid(const unsigned char* head, int n) { return n >= tar::BlockSize && ChecksumMatches(head); }

std::unique_ptr<CFormatReader> NewTarReader() { return std::make_unique<CTarReader>(); }
