// The tar writer. BuildTarHeader fills every field GNU tar and bsdtar read back: numbers as octal
// text in their fixed widths, the checksum over the finished block.
#include "engine/create/tar_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/archive/pax_header.h"
#include "engine/archive/tar_layout.h"
#include "platform/path_text.h"
#include "platform/utf8.h"
#include "engine/common/kelpa_exception.h"
#include "platform/platform.h"

namespace {

// File data moves through one buffer of this size: one read and one stream write per 64 KiB.
// At 4 KiB a plain tar of a large file spends its time in twice 65,536 system calls per 256 MiB
// and falls behind the peers. Larger buffers gain nothing measurable for gzip (the library's
// deflate dominates) and make a plain tar slower again (measured with bench/create.sh).
constexpr size_t CopyBufferSize = 64 * 1024;
constexpr int EndBlocks = 2;

// What the writer puts in every header: the POSIX magic "ustar", NUL, with version "00"; and the
// owner "root" where the entry names none and its user is 0 (every id is 0 on Windows).
constexpr char DefaultMagic[8] = {'u', 's', 't', 'a', 'r', '\0', '0', '0'};
constexpr char DefaultUserName[] = "root";

// What the fixed fields hold without a pax record: sizes and times below 8 GiB (eleven octal
// digits), ids up to seven octal digits, owner names of 31 bytes and a NUL.
constexpr int64_t OctalLargeLimit = int64_t{1} << 33;
constexpr uint32_t LargestSmallNumber = 07777777u;
constexpr size_t LongestOwnerName = tar::OwnerNameWidth - 1;

constexpr char RegularTypeFlag = '0';

// The type flag of each kind of entry. Files and directories keep the flag 0 they have always
// had (the stored name's "/" and the mode tell a directory).
char TypeFlagOf(EntryKind kind) {
  switch (kind) {
    case EntryKind::hardLink: return '1';
    case EntryKind::symbolicLink: return '2';
    case EntryKind::characterDevice: return '3';
    case EntryKind::blockDevice: return '4';
    case EntryKind::fifo: return '6';
    case EntryKind::regular:
    case EntryKind::directory: break;
  }
  return FileTypeFlag;
}

bool IsLink(const CEntryHeader& entry) {
  return entry.kind == EntryKind::hardLink || entry.kind == EntryKind::symbolicLink;
}

bool IsDevice(const CEntryHeader& entry) {
  return entry.kind == EntryKind::characterDevice || entry.kind == EntryKind::blockDevice;
}

// Writes value as octal digits right-aligned in width places, padded on the left with pad: the
// text of printf's "%<width>o" (pad ' ') or "%0<width>o" (pad '0') for a value that fits.
void PutOctal(unsigned char* out, int width, uint32_t value, char pad) {
  int i = width;
  do {
    out[--i] = static_cast<unsigned char>('0' + (value & 7));
    value >>= 3;
  } while (value != 0 && i > 0);
  while (i > 0) out[--i] = static_cast<unsigned char>(pad);
}

// The 8-byte fields for mode, uid and gid: six octal digits, a blank and a NUL. A value beyond
// six digits would overflow into the next field; seven digits and a NUL still fit and GNU tar
// reads them back; beyond that the field holds 0.
void PutSmallNumber(unsigned char* field, uint32_t value, char pad) {
  if (value <= 0777777u) {
    PutOctal(field, 6, value, pad);
    field[6] = ' ';
  } else if (value <= 07777777u) {
    PutOctal(field, 7, value, '0');
  } else {
    PutOctal(field, 6, 0, pad);
    field[6] = ' ';
  }
  field[7] = '\0';
}

// The 12-byte fields for size and times: eleven octal digits padded with blanks and a blank, no
// NUL, for every value that fits them (0 to 8 GiB - 1 for a size; 1970 to 2242 for a time).
// Anything else is written in base 256 as GNU tar and bsdtar write and read it: the top bit of
// the first byte set, the value in the rest as a big-endian two's-complement number (a time
// before 1970 is negative).
void PutLargeNumber(unsigned char* field, int64_t value) {
  constexpr int64_t OctalLimit = int64_t{1} << 33;  // eleven octal digits
  if (value >= 0 && value < OctalLimit) {
    uint64_t v = static_cast<uint64_t>(value);
    int i = 11;
    do {
      field[--i] = static_cast<unsigned char>('0' + (v & 7));
      v >>= 3;
    } while (v != 0 && i > 0);
    while (i > 0) field[--i] = ' ';
    field[11] = ' ';
    return;
  }
  uint64_t bits = static_cast<uint64_t>(value);
  for (int i = 11; i >= 1; --i) {
    field[i] = static_cast<unsigned char>(bits & 0xFF);
    bits = static_cast<uint64_t>(static_cast<int64_t>(bits) >> 8);
  }
  field[0] = static_cast<unsigned char>(value < 0 ? 0xFF : 0x80);
}

}  // namespace

void BuildTarHeader(const CEntryHeader& entry, unsigned char* block, char type) {
  std::memset(block, 0, tar::BlockSize);
  std::memcpy(block + tar::NameOffset, entry.name.data(),
              std::min(entry.name.size(), static_cast<size_t>(tar::NameWidth - 1)));
  PutSmallNumber(block + tar::ModeOffset, entry.mode, ' ');
  PutSmallNumber(block + tar::UidOffset, entry.uid, '0');
  PutSmallNumber(block + tar::GidOffset, entry.gid, '0');
  PutLargeNumber(block + tar::SizeOffset, static_cast<int64_t>(entry.size));
  // The header holds whole seconds; a time not recorded is written as 0.
  PutLargeNumber(block + tar::MtimeOffset, entry.mtime ? entry.mtime->seconds : 0);
  block[tar::TypeFlagOffset] = static_cast<unsigned char>(type);
  if (IsLink(entry)) {
    // A target of 100 bytes or more is whole in its own record; the field keeps its start.
    std::memcpy(block + tar::LinkNameOffset, entry.linkTarget.data(),
                std::min(entry.linkTarget.size(), static_cast<size_t>(tar::LinkNameWidth - 1)));
  }
  std::memcpy(block + tar::MagicOffset, DefaultMagic, sizeof DefaultMagic);
  const bool unnamedRoot = entry.userName.empty() && entry.uid == 0;
  const std::string& owner = unnamedRoot ? std::string(DefaultUserName) : entry.userName;
  std::memcpy(block + tar::UserNameOffset, owner.data(), std::min<size_t>(owner.size(), tar::OwnerNameWidth));
  std::memcpy(block + tar::GroupNameOffset, entry.groupName.data(),
              std::min<size_t>(entry.groupName.size(), tar::OwnerNameWidth));
  if (IsDevice(entry)) {
    PutSmallNumber(block + tar::DevMajorOffset, entry.devMajor, '0');
    PutSmallNumber(block + tar::DevMinorOffset, entry.devMinor, '0');
  }
  // Six places padded with blanks, a blank, a NUL; every byte sum of a block fits six digits.
  unsigned char* checksum = block + tar::ChecksumOffset;
  PutOctal(checksum, 6, TarChecksum(block), ' ');
  checksum[6] = ' ';
  checksum[7] = '\0';
}

namespace {

[[noreturn]] void ThrowDataWrite() { throw CKelpaException(msg::DataWrite, ErrArchiveWrite); }

}  // namespace

CTarWriter::~CTarWriter() { finish(); }

bool CTarWriter::isTar() const { return archive_.writesTarEntries(); }

namespace {

bool IsUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size(); i += utf8::SequenceLength(text, i)) {
    if (static_cast<unsigned char>(text[i]) >= 0x80 && utf8::SequenceLength(text, i) == 1) return false;
  }
  return true;
}

// The name a sparse file's own header carries: a stand-in in a folder of its own beside the
// file, as GNU tar names it, so that a reader without pax extracts the map and the data to a
// file that takes the place of nothing. The real name is in the pax header.
std::string SparseStandIn(const std::string& name) {
  const std::string directory = DirectoryPart(name);
  return (directory.empty() ? std::string(".") : directory) + "/GNUSparseFile.0/" + FileNamePart(name);
}

// The 1.0 form's map at the start of a sparse file's data: the number of extents, then each
// one's offset and length, one decimal number a line, padded with zeros to whole blocks.
std::string SparseMapText(const std::vector<SparseExtent>& map) {
  std::string text = std::to_string(map.size()) + "\n";
  for (const SparseExtent& extent : map) {
    text += std::to_string(extent.offset) + "\n" + std::to_string(extent.length) + "\n";
  }
  text.resize((text.size() + tar::BlockSize - 1) / tar::BlockSize * tar::BlockSize, '\0');
  return text;
}

// The pax records an entry needs, with header as the block that follows will hold it: none for
// an entry whose fields hold everything (so an archive of plain files is what it has always
// been), else one record for each field that cannot say it, and then the time with its fraction
// too, since the header is there anyway.
std::string PaxRecordsFor(const CEntryHeader& entry, const CEntryHeader& header, bool utf8Names) {
  std::string records;
  auto add = [&](const char* key, const std::string& value) { records += pax::RecordText(key, value); };
  if (utf8Names && !entry.sparse && pax::NeedsPathRecord(entry.name)) add("path", entry.name);
  if (utf8Names && IsLink(entry) && pax::NeedsPathRecord(entry.linkTarget)) add("linkpath", entry.linkTarget);
  if (header.size >= static_cast<uint64_t>(OctalLargeLimit)) add("size", std::to_string(header.size));
  if (entry.uid > LargestSmallNumber) add("uid", std::to_string(entry.uid));
  if (entry.gid > LargestSmallNumber) add("gid", std::to_string(entry.gid));
  if (entry.userName.size() > LongestOwnerName) add("uname", entry.userName);
  if (entry.groupName.size() > LongestOwnerName) add("gname", entry.groupName);
  if (entry.sparse) {
    // The names of this system are bytes: one that is no UTF-8 is said to be so.
    if (!utf8Names && !IsUtf8(entry.name)) add("hdrcharset", "BINARY");
    add("GNU.sparse.major", "1");
    add("GNU.sparse.minor", "0");
    add("GNU.sparse.name", entry.name);
    add("GNU.sparse.realsize", std::to_string(entry.realSize));
  }
  if (entry.mtime) {
    const bool fits = entry.mtime->seconds >= 0 && entry.mtime->seconds < OctalLargeLimit;
    if (!fits || (!records.empty() && entry.mtime->nanoseconds != 0)) add("mtime", pax::TimeValue(*entry.mtime));
  }
  return records;
}

}  // namespace

void CTarWriter::writeHeader(const CEntryHeader& entry) {
  sparseMap_.clear();
  if (isTar()) {
    if (!archive_.isOpen()) throw CKelpaException(msg::HeaderWrite, ErrArchiveWrite);
    // The header as it is written: a sparse file under its stand-in name, its size the map and
    // the data stored.
    CEntryHeader header = entry;
    if (entry.sparse) {
      sparseMap_ = SparseMapText(entry.sparseMap);
      header.name = SparseStandIn(entry.name);
      header.size = entry.size + sparseMap_.size();
    }
    // The pax header goes first: a reader without pax takes it for a file of its own, and a
    // long-name record after it still names the entry rather than that file.
    const std::string records = PaxRecordsFor(entry, header, paxPathRecords);
    if (!records.empty()) {
      writeRecord(header, pax::HeaderName(header.name), pax::TypeFlag, records, msg::HeaderWrite);
    }
    if (header.name.size() >= static_cast<size_t>(tar::NameWidth)) {
      // A name of a multiple of 512 bytes has no terminator (the reader stops after size bytes).
      writeRecord(header, tar::LongLinkName, tar::LongNameType, header.name, msg::LongLinkWrite);
    }
    if (IsLink(entry) && entry.linkTarget.size() >= static_cast<size_t>(tar::LinkNameWidth)) {
      writeRecord(header, tar::LongLinkName, tar::LongLinkType, entry.linkTarget, msg::LongLinkWrite);
    }
    // A sparse file's header says "regular file" outright ('0'): a reader that takes flag 0 for
    // an old-style entry of unknown kind refuses a sparse map on it.
    writeBlock(header, entry.sparse ? RegularTypeFlag : TypeFlagOf(entry.kind));
  }
  archive_.setCurrent(entry);
}

void CTarWriter::writeBlock(const CEntryHeader& entry, char type) {
  unsigned char block[tar::BlockSize];
  BuildTarHeader(entry, block, type);
  if (archive_.write(block, tar::BlockSize) != tar::BlockSize) {
    throw CKelpaException(msg::HeaderWrite, ErrArchiveWrite);
  }
}

void CTarWriter::writeRecord(const CEntryHeader& entry, const std::string& name, char type,
                             const std::string& data, const char* dataMessage) {
  // The entry's own mode, owner, time and magic, under the record's name and type; a record is
  // no link and no device.
  CEntryHeader record = entry;
  record.name = name;
  record.size = data.size();
  record.kind = EntryKind::regular;
  record.linkTarget.clear();
  const size_t padded = (data.size() + tar::BlockSize - 1) / tar::BlockSize * tar::BlockSize;
  writeBlock(record, type);
  std::vector<unsigned char> bytes(padded, 0);
  std::memcpy(bytes.data(), data.data(), data.size());
  if (archive_.write(bytes.data(), static_cast<int>(padded)) != static_cast<int>(padded)) {
    throw CKelpaException(dataMessage, ErrArchiveWrite);
  }
}

CTarWriter::FileData CTarWriter::copyRun(int fd, uint64_t length, uint64_t& written, bool lastRun) {
  if (!copyBuffer_) copyBuffer_.reset(new unsigned char[CopyBufferSize]);
  unsigned char* buffer = copyBuffer_.get();
  uint64_t copied = 0;
  FileData outcome = FileData::Complete;
  // Each read of the last run asks for one byte more than the entry still needs, so that the
  // end of the file shows without a read of its own, unless the buffer is what limits the last
  // read.
  bool endSeen = !lastRun;
  while (copied < length) {
    const uint64_t left = length - copied;
    size_t want = static_cast<size_t>(std::min<uint64_t>(CopyBufferSize, lastRun ? left + 1 : left));
    int64_t got = platform::ReadDescriptor(fd, buffer, want);
    if (got <= 0) {
      outcome = got < 0 ? FileData::ReadFailed : FileData::Shrank;
      endSeen = true;
      break;
    }
    int use = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(got), left));
    if (got > use) outcome = FileData::Grew;
    if (static_cast<size_t>(got) < want || got > use) endSeen = true;
    int accepted = archive_.write(buffer, use);
    if (accepted > 0) {
      copied += static_cast<uint64_t>(accepted);
      written += static_cast<uint64_t>(accepted);
    }
    if (accepted < use) ThrowDataWrite();
    if (onData && onData(static_cast<uint64_t>(use))) throw CKelpaException(msg::Cancelled, ErrCancelled);
  }
  if (copied < length && outcome == FileData::Complete) outcome = FileData::Shrank;
  if (!endSeen) {
    unsigned char probe;
    int64_t got = platform::ReadDescriptor(fd, &probe, 1);
    if (got > 0) outcome = FileData::Grew;
    if (got < 0) outcome = FileData::ReadFailed;
  }
  return outcome;
}

CTarWriter::FileData CTarWriter::writeFileData(int fd) {
  const CEntryHeader& entry = archive_.current();
  const uint64_t size = entry.size + sparseMap_.size();
  if (size > 0 && !archive_.isOpen()) ThrowDataWrite();
  uint64_t padTo = size;
  if (isTar() && size % tar::BlockSize != 0) padTo += tar::BlockSize - size % tar::BlockSize;

  uint64_t written = 0;
  FileData outcome = FileData::Complete;
  if (!entry.sparse || !isTar()) {
    outcome = copyRun(fd, size, written, true);
  } else {
    if (archive_.write(sparseMap_.data(), static_cast<int>(sparseMap_.size())) != static_cast<int>(sparseMap_.size())) {
      ThrowDataWrite();
    }
    written = sparseMap_.size();
    // Each stretch of data from where the map puts it; a file that changed meanwhile leaves
    // zeros for what it no longer holds, and the entry keeps the layout its header announced.
    for (size_t i = 0; i < entry.sparseMap.size() && outcome == FileData::Complete; ++i) {
      const SparseExtent& extent = entry.sparseMap[i];
      if (extent.length == 0) continue;
      if (!platform::SeekDescriptor(fd, static_cast<int64_t>(extent.offset))) {
        outcome = FileData::ReadFailed;
        break;
      }
      outcome = copyRun(fd, extent.length, written, false);
    }
  }
  writeZeros(padTo - written);
  return outcome;
}

void CTarWriter::writeZeros(uint64_t count) {
  static const unsigned char zeros[CopyBufferSize] = {};
  while (count > 0) {
    int want = static_cast<int>(std::min<uint64_t>(CopyBufferSize, count));
    if (archive_.write(zeros, want) != want) ThrowDataWrite();
    count -= static_cast<uint64_t>(want);
  }
}

bool CTarWriter::finish() {
  if (finished_) return true;
  finished_ = true;
  bool ended = true;
  if (archive_.isOpen() && isTar()) {
    static const unsigned char zeros[EndBlocks * tar::BlockSize] = {};
    ended = archive_.write(zeros, sizeof zeros) == static_cast<int>(sizeof zeros);
  }
  // A written stream's last bytes (and the gzip trailer) reach the file only when it closes.
  const bool closed = archive_.close();
  return ended && closed;
}
