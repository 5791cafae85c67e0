// The tar reader: 512-byte header blocks (old-style, POSIX ustar and GNU alike), data padded to
// 512 bytes, the archive ended by a zero block or by the end of the file. Before an entry's
// header may come records about it: GNU long names and link names, pax extended headers (for
// the next entry or for all after it), GNU volume labels. A POSIX header's name prefix holds the
// name's folders; GNU and pax sparse files carry the map of their data.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/archive/entry_header.h"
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

// Octal, or base 256 (GNU and bsdtar write a size of 8 GiB and more so).
uint64_t SizeField(const unsigned char* block) {
  return header::EntrySize(header::TarNumber(block + tar::SizeOffset, tar::MtimeOffset - tar::SizeOffset));
}

// An id that may be written in base 256, held in 32 bits: a value outside is held at the nearer
// end.
uint32_t Id(const unsigned char* block, int offset) {
  const int64_t value = header::TarNumber(block + offset, 8);
  if (value < 0) return 0;
  return value > int64_t{0xFFFFFFFF} ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

uint32_t Octal(const unsigned char* block, int offset, int width) {
  return static_cast<uint32_t>(header::Number(block + offset, width, 8));
}

// A time field: octal seconds, or base 256 (negative ones before 1970, as GNU writes them).
EntryTime TimeField(const unsigned char* block, int offset) {
  return EntryTime{header::TarNumber(block + offset, 12), 0};
}

// The kind a type flag names. Old-style archives know only files and hard links, and mark a
// directory by the '/' that ends its name; contiguous files ('7'), GNU's old sparse files ('S')
// and flags no reader knows are files of their data.
EntryKind KindOfType(char type, const std::string& name) {
  switch (type) {
    case '1': return EntryKind::hardLink;
    case '2': return EntryKind::symbolicLink;
    case '3': return EntryKind::characterDevice;
    case '4': return EntryKind::blockDevice;
    case '5':
    case 'D': return EntryKind::directory;  // 'D': GNU's directory with a listing as its data
    case '6': return EntryKind::fifo;
    default: break;
  }
  return !name.empty() && name.back() == '/' ? EntryKind::directory : EntryKind::regular;
}

// Bytes that end before a header or a record does. When the stream knows of damage (its next
// read fails: data that does not decode, a compressed stream cut short), that damage is what
// is reported, as anywhere else; a content that simply ends there is a header not read whole.
[[noreturn]] void ThrowShort(CEntrySource& source, const char* readError) {
  char probe;
  if (source.read(&probe, 1) < 0) source.damaged();
  throw CKelpaException(readError, ErrHeaderRead);
}

// Reads all of length bytes, or throws as ThrowShort does.
void ReadWhole(CEntrySource& source, void* buffer, int length, const char* readError) {
  if (length <= 0) return;
  int n = source.read(buffer, length);
  if (n < 0) source.damaged();
  if (n != length) ThrowShort(source, readError);
}

// One header block: false for the end (no bytes at all, or a zero block). readError and
// checksumError are the messages of a short block and of a checksum mismatch.
bool ReadBlock(CEntrySource& source, unsigned char* block, const char* readError,
               const char* checksumError) {
  int n = source.read(block, tar::BlockSize);
  if (n < 0) source.damaged();
  if (n == 0) return false;
  if (n != tar::BlockSize) ThrowShort(source, readError);
  if (IsZeroBlock(block)) return false;
  if (!ChecksumMatches(block)) throw CKelpaException(checksumError, ErrHeaderChecksum);
  return true;
}

// The data of a long-name record: the full name of the entry whose header follows, padded to
// whole blocks. The record is consumed whole; the name ends after size bytes or at a NUL that
// only NULs follow.
std::string ReadLongName(CEntrySource& source, uint64_t size) {
  if (size > MaxLongNameSize) throw CKelpaException(msg::LongLinkName, ErrHeaderRead);
  std::string data(static_cast<size_t>(PaddedDataLength(size, tar::BlockSize)), '\0');
  // The padding may be missing at the very end of a plain file; the name itself may not.
  int n = data.empty() ? 0 : source.read(&data[0], static_cast<int>(data.size()));
  if (n < 0) source.damaged();
  if (n <= 0 || static_cast<uint64_t>(n) < size) ThrowShort(source, msg::LongLinkName);
  return header::NameText(data.data(), static_cast<size_t>(size));
}

void FillFromBlock(CEntryHeader& entry, const unsigned char* block) {
  entry.recordedChecksum = static_cast<uint32_t>(Octal(block, tar::ChecksumOffset, tar::ChecksumWidth));
  entry.size = SizeField(block);
  entry.dataAlign = tar::BlockSize;
  entry.mode = Octal(block, tar::ModeOffset, 8);
  entry.uid = Id(block, tar::UidOffset);
  entry.gid = Id(block, tar::GidOffset);
  entry.mtime = TimeField(block, tar::MtimeOffset);
  entry.kind = KindOfType(static_cast<char>(block[tar::TypeFlagOffset]), entry.name);
  entry.linkTarget = header::Text(block + tar::LinkNameOffset, tar::LinkNameWidth);
  entry.userName = header::Text(block + tar::UserNameOffset, tar::OwnerNameWidth);
  entry.groupName = header::Text(block + tar::GroupNameOffset, tar::OwnerNameWidth);
  entry.devMajor = Octal(block, tar::DevMajorOffset, 8);
  entry.devMinor = Octal(block, tar::DevMinorOffset, 8);
  // Only GNU headers keep times here, and only when it was asked to (incremental dumps): an
  // empty field is no time. In a POSIX header these bytes are the name prefix.
  if (!IsPosixHeader(block)) {
    if (block[tar::AtimeOffset] != 0) entry.atime = TimeField(block, tar::AtimeOffset);
    if (block[tar::CtimeOffset] != 0) entry.ctime = TimeField(block, tar::CtimeOffset);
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
std::vector<pax::Record> ReadPaxRecords(CEntrySource& source, uint64_t size) {
  if (size > pax::MaxHeaderSize) throw CKelpaException(msg::HeaderRead, ErrHeaderRead);
  std::string data(static_cast<size_t>(PaddedDataLength(size, tar::BlockSize)), '\0');
  if (!data.empty()) ReadWhole(source, &data[0], static_cast<int>(data.size()), msg::HeaderRead);
  return pax::ParseRecords(data.data(), static_cast<size_t>(size));
}

void SkipRecordData(CEntrySource& source, uint64_t size) {
  if (size > 0 && !source.skip(PaddedDataLength(size, tar::BlockSize))) {
    ThrowShort(source, msg::HeaderRead);
  }
}

[[noreturn]] void Damaged() { throw CKelpaException(msg::HeaderRead, ErrHeaderRead); }

uint64_t Unsigned(const std::string& value) {
  uint64_t n = 0;
  if (!pax::ParseUnsigned(value, n)) Damaged();
  return n;
}

EntryTime PaxTime(const std::string& value) {
  EntryTime t;
  if (!pax::ParseTime(value, t)) Damaged();
  return t;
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

void SetOwnerName(std::string& field, const std::string& value) {
  if (header::HoldsNul(value)) Damaged();
  field = value;
}

void ApplyPax(const pax::CAttributes& a, CEntryHeader& entry) {
  const std::string* charset = a.find("hdrcharset");
  const bool binary = charset && *charset == "BINARY";
  if (const std::string* v = a.find("path")) SetPaxName(entry.name, *v, binary, entry);
  if (const std::string* v = a.find("linkpath")) SetPaxName(entry.linkTarget, *v, binary, entry);
  if (const std::string* v = a.find("size")) entry.size = header::EntrySize(Unsigned(*v));
  if (const std::string* v = a.find("mtime")) entry.mtime = PaxTime(*v);
  if (const std::string* v = a.find("atime")) entry.atime = PaxTime(*v);
  if (const std::string* v = a.find("ctime")) entry.ctime = PaxTime(*v);
  if (const std::string* v = a.find("uid")) entry.uid = static_cast<uint32_t>(Unsigned(*v));
  if (const std::string* v = a.find("gid")) entry.gid = static_cast<uint32_t>(Unsigned(*v));
  if (const std::string* v = a.find("uname")) SetOwnerName(entry.userName, *v);
  if (const std::string* v = a.find("gname")) SetOwnerName(entry.groupName, *v);
}

// GNU's old sparse header: four extents in the header, then extension blocks of 21 while the
// flag after the extents says another follows.
void ReadOldSparse(CEntrySource& source, const unsigned char* block, CEntryHeader& entry) {
  sparse::ReadOldExtents(block, sparse::OldHeaderExtentsOffset, sparse::OldHeaderExtentCount, entry.sparseMap);
  entry.realSize = static_cast<uint64_t>(std::max<int64_t>(0, header::TarNumber(block + sparse::OldHeaderRealSizeOffset, sparse::OldNumberWidth)));
  bool extended = block[sparse::OldHeaderExtendedOffset] != 0;
  unsigned char extension[tar::BlockSize];
  while (extended) {
    ReadWhole(source, extension, tar::BlockSize, msg::HeaderRead);
    sparse::ReadOldExtents(extension, 0, sparse::OldExtensionExtentCount, entry.sparseMap);
    extended = extension[sparse::OldExtensionExtendedOffset] != 0;
  }
  entry.sparse = true;
}

// The 1.0 form's map at the start of the data: whole blocks, taken off the entry's data.
void ReadMapFromData(CEntrySource& source, CEntryHeader& entry) {
  sparse::CMapText text;
  char block[tar::BlockSize];
  uint64_t consumed = 0;
  while (!text.complete()) {
    if (consumed + tar::BlockSize > entry.size) Damaged();
    ReadWhole(source, block, tar::BlockSize, msg::HeaderRead);
    consumed += tar::BlockSize;
    if (!text.feed(block, sizeof block)) Damaged();
  }
  entry.size -= consumed;
  entry.sparseMap = text.take();
}

// The pax sparse forms: 1.0 (GNU.sparse.major 1, the map in the data), 0.1 (GNU.sparse.map) and
// 0.0 (GNU.sparse.offset and GNU.sparse.numbytes repeated). The real name, where the form moves
// it out of the way, is GNU.sparse.name.
void ApplyPaxSparse(CEntrySource& source, const pax::CAttributes& a, CEntryHeader& entry) {
  const std::string* major = a.find("GNU.sparse.major");
  const std::string* map = a.find("GNU.sparse.map");
  const bool oldest = !a.sparseOffsets().empty() || !a.sparseLengths().empty() || a.find("GNU.sparse.numblocks");
  if (!major && !map && !oldest) return;
  const std::string* real = a.find("GNU.sparse.realsize");
  if (!real) real = a.find("GNU.sparse.size");
  if (!real) Damaged();
  entry.realSize = header::EntrySize(Unsigned(*real));
  if (major) {
    if (*major != "1") Damaged();
    ReadMapFromData(source, entry);
  } else if (map) {
    if (!sparse::ParseList(*map, entry.sparseMap)) Damaged();
  } else {
    const std::vector<uint64_t>& offsets = a.sparseOffsets();
    const std::vector<uint64_t>& lengths = a.sparseLengths();
    if (offsets.size() != lengths.size()) Damaged();
    for (size_t i = 0; i < offsets.size(); ++i) {
      entry.sparseMap.push_back(SparseExtent{offsets[i], lengths[i]});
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
  bool readHeader(CEntrySource& source, CEntryHeader& entry) override {
    unsigned char block[tar::BlockSize];
    // Records that describe the next entry come first, each a header of its own: GNU long names
    // and link names, pax extended headers for the next entry or for all that follow, and GNU
    // volume labels, which are no entry.
    std::string longName, longLink;
    bool haveLongName = false, haveLongLink = false;
    pax::CAttributes local(&global_);
    const char* readError = msg::HeaderRead;
    const char* checksumError = msg::HeaderChecksum;
    for (;;) {
      if (!ReadBlock(source, block, readError, checksumError)) return false;
      const char type = static_cast<char>(block[tar::TypeFlagOffset]);
      if (type == tar::LongNameType || type == tar::LongLinkType) {
        (type == tar::LongNameType ? longName : longLink) = ReadLongName(source, SizeField(block));
        (type == tar::LongNameType ? haveLongName : haveLongLink) = true;
        readError = msg::HeaderReadLongLink;
        checksumError = msg::HeaderChecksumLongLink;
      } else if (type == tar::PaxLocalType || type == tar::PaxGlobalType) {
        std::vector<pax::Record> records = ReadPaxRecords(source, SizeField(block));
        // A global header's records hold from here on, this entry included.
        (type == tar::PaxGlobalType ? global_ : local).apply(records);
      } else if (type == tar::VolumeLabelType) {
        SkipRecordData(source, SizeField(block));
      } else {
        break;
      }
    }
    entry.name = haveLongName ? longName : BlockName(block);
    FillFromBlock(entry, block);
    if (haveLongLink) entry.linkTarget = longLink;
    if (block[tar::TypeFlagOffset] == tar::OldSparseType) ReadOldSparse(source, block, entry);
    if (!local.empty()) {
      ApplyPax(local, entry);
      ApplyPaxSparse(source, local, entry);
    }
    // Only a link has a target; the field of any other kind says nothing.
    if (entry.kind != EntryKind::symbolicLink && entry.kind != EntryKind::hardLink) entry.linkTarget.clear();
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
