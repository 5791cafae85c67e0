// The tar writer. BuildTarHeader fills every field GNU tar and bsdtar read back: numbers as octal
// text in their fixed widths, the checksum over the finished block.
#include "engine/create/tar_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/archive/pax_header.h"
#include "engine/archive/tar_layout.h"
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
// owner "root" where the entry names none (the ids are the file's own).
constexpr char DefaultMagic[8] = {'u', 's', 't', 'a', 'r', '\0', '0', '0'};
constexpr char DefaultUserName[] = "root";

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
  std::memcpy(block + tar::MagicOffset, DefaultMagic, sizeof DefaultMagic);
  const std::string& owner = entry.userName.empty() ? std::string(DefaultUserName) : entry.userName;
  std::memcpy(block + tar::UserNameOffset, owner.data(), std::min<size_t>(owner.size(), tar::OwnerNameWidth));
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

void CTarWriter::writeHeader(const CEntryHeader& entry) {
  if (isTar()) {
    if (!archive_.isOpen()) throw CKelpaException(msg::HeaderWrite, ErrArchiveWrite);
    // The pax header goes first: a reader without pax takes it for a file of its own, and a
    // long-name record after it still names the entry rather than that file.
    if (paxPathRecords && pax::NeedsPathRecord(entry.name)) {
      writeRecord(entry, pax::HeaderName(entry.name), pax::TypeFlag, pax::PathRecord(entry.name),
                  msg::HeaderWrite);
    }
    if (entry.name.size() >= static_cast<size_t>(tar::NameWidth)) {
      // A name of a multiple of 512 bytes has no terminator (the reader stops after size bytes).
      writeRecord(entry, tar::LongLinkName, tar::LongNameType, entry.name, msg::LongLinkWrite);
    }
    writeBlock(entry, FileTypeFlag);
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
  // The entry's own mode, owner, time and magic, under the record's name and type.
  CEntryHeader record = entry;
  record.name = name;
  record.size = data.size();
  writeBlock(record, type);
  const size_t padded = (data.size() + tar::BlockSize - 1) / tar::BlockSize * tar::BlockSize;
  std::vector<unsigned char> bytes(padded, 0);
  std::memcpy(bytes.data(), data.data(), data.size());
  if (archive_.write(bytes.data(), static_cast<int>(padded)) != static_cast<int>(padded)) {
    throw CKelpaException(dataMessage, ErrArchiveWrite);
  }
}

CTarWriter::FileData CTarWriter::writeFileData(int fd) {
  const uint64_t size = archive_.current().size;
  if (size > 0 && !archive_.isOpen()) ThrowDataWrite();
  uint64_t padTo = size;
  if (isTar() && size % tar::BlockSize != 0)
    padTo += tar::BlockSize - size % tar::BlockSize;

  if (!copyBuffer_) copyBuffer_.reset(new unsigned char[CopyBufferSize]);
  unsigned char* buffer = copyBuffer_.get();
  uint64_t written = 0;
  FileData outcome = FileData::Complete;
  // Each read asks for one byte more than the entry still needs, so that the end of the file
  // shows without a read of its own, unless the buffer is what limits the last read.
  bool endSeen = false;
  while (written < size) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(CopyBufferSize, size - written + 1));
    int64_t got = platform::ReadDescriptor(fd, buffer, want);
    if (got <= 0) {
      outcome = got < 0 ? FileData::ReadFailed : FileData::Shrank;
      endSeen = true;
      break;
    }
    int use = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(got), size - written));
    if (got > use) outcome = FileData::Grew;
    if (static_cast<size_t>(got) < want || got > use) endSeen = true;
    int accepted = archive_.write(buffer, use);
    if (accepted > 0) written += static_cast<uint64_t>(accepted);
    if (accepted < use) ThrowDataWrite();
    if (onData && onData(static_cast<uint64_t>(use))) throw CKelpaException(msg::Cancelled, ErrCancelled);
  }
  if (written < size && outcome == FileData::Complete) outcome = FileData::Shrank;
  if (!endSeen) {
    unsigned char probe;
    int64_t got = platform::ReadDescriptor(fd, &probe, 1);
    if (got > 0) outcome = FileData::Grew;
    if (got < 0) outcome = FileData::ReadFailed;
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
