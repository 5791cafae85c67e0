// The cpio reader: the "new" ASCII formats (magic 070701, and 070702 with a data checksum). A
// 110-byte header of hexadecimal fields, the NUL-terminated name padded so that header and name
// end on a multiple of 4, then the data padded to 4. The entry "TRAILER!!!" ends the archive;
// an archive whose data ends before it is cut short.
#include <cctype>
#include <cstring>
#include <string>

#include "engine/archive/cpio_link_groups.h"
#include "engine/archive/entry_header.h"
#include "engine/archive/formats.h"
#include "engine/archive/header_fields.h"
#include "engine/common/kelpa_exception.h"

namespace {

constexpr int HeaderSize = 110;
constexpr int MagicWidth = 6;
constexpr int FieldCount = 13;
constexpr int FieldWidth = 8;
constexpr const char* Trailer = "TRAILER!!!";

// The thirteen fields after the magic, in header order.
enum Field { Inode, Mode, Uid, Gid, Links, Mtime, FileSize, DevMajor, DevMinor, RdevMajor,
             RdevMinor, NameSize, Check };

// Names up to 999 bytes are the common case; GNU cpio writes longer ones (up to PATH_MAX) and
// they are read too. A name size beyond this bound, or 0 (the size counts the NUL), is a
// damaged header.
constexpr uint32_t MaxNameSize = 64 * 1024;

// The two magics: the new ASCII format, and its variant whose check field is the sum of the
// data bytes.
constexpr const char* NewAsciiMagic = "070701";
constexpr const char* CrcMagic = "070702";
bool HasMagic(const char* header) {
  return std::memcmp(header, NewAsciiMagic, MagicWidth) == 0 || std::memcmp(header, CrcMagic, MagicWidth) == 0;
}

// A symbolic link's target is its data; real targets are path names, held to the length of
// any name.
constexpr uint32_t MaxLinkTargetSize = 64 * 1024;

// One header at a time; the walk ends at the trailer entry or the end of the stream. With the
// walk's link groups resolved, the names of one hard-linked file pass through CCpioLinkGroups.
class CCpioReader : public CFormatReader {
public:
  bool readHeader(CEntrySource& source, CEntryHeader& entry) override;

private:
  bool readOne(CEntrySource& source, CEntryHeader& entry, CCpioLinkGroups::FileKey& key, uint32_t& links);
  CCpioLinkGroups groups_;
  bool ended_ = false;
};

// The target of a symbolic link, which is its data: read here, so that the entry carries it and
// no data is left in the stream (the padding after it included). The size stays the data's, as
// a list shows it.
void ReadLinkTarget(CEntrySource& source, CEntryHeader& entry) {
  if (entry.size > MaxLinkTargetSize) throw CKelpaException(msg::HeaderRead, ErrHeaderRead);
  const size_t padded = (static_cast<size_t>(entry.size) + 3) & ~size_t{3};
  std::string data(padded, '\0');
  if (padded > 0) {
    const int got = source.read(&data[0], static_cast<int>(padded));
    if (got != static_cast<int>(padded)) source.damaged();
  }
  data.resize(static_cast<size_t>(entry.size));
  entry.linkTarget = std::move(data);
  entry.dataInLinkTarget = true;
}

bool CCpioReader::readOne(CEntrySource& source, CEntryHeader& entry, CCpioLinkGroups::FileKey& key,
                          uint32_t& links) {
  char header[HeaderSize];
  int n = source.read(header, HeaderSize);
  if (n < 0) source.damaged();
  // A cpio archive ends with its trailer entry; the end of the data before it is a cut.
  if (n == 0) source.damaged();
  if (n != HeaderSize) throw CKelpaException(msg::HeaderRead, ErrHeaderRead);
  if (!HasMagic(header)) {
    throw CKelpaException(msg::HeaderChecksum, ErrHeaderChecksum);
  }
  // Each field is read inside its own eight bytes: a field that is not eight hexadecimal digits
  // (a blank, a sign, a stray byte) is damage, never a number that runs into the next field and
  // shifts every field after it.
  uint32_t f[FieldCount];
  for (int i = 0; i < FieldCount; ++i) {
    const char* text = header + MagicWidth + i * FieldWidth;
    for (int k = 0; k < FieldWidth; ++k) {
      if (!std::isxdigit(static_cast<unsigned char>(text[k]))) throw CKelpaException(msg::HeaderRead, ErrHeaderRead);
    }
    f[i] = static_cast<uint32_t>(header::Number(reinterpret_cast<const unsigned char*>(text), FieldWidth, 16));
  }
  auto field = [&f](Field i) { return f[i]; };
  uint32_t nameSize = field(NameSize);
  if (nameSize == 0 || nameSize > MaxNameSize) throw CKelpaException(msg::HeaderRead, ErrHeaderRead);

  // Name and padding bring the stream to a multiple of 4 from the header's start.
  std::string name(((HeaderSize + nameSize + 3) & ~3u) - HeaderSize, '\0');
  int got = source.read(&name[0], static_cast<int>(name.size()));
  if (got < 0) source.damaged();
  if (got != static_cast<int>(name.size())) throw CKelpaException(msg::HeaderRead, ErrHeaderRead);
  entry.name = header::NameText(name.data(), nameSize);
  if (entry.name == Trailer) return false;

  entry.size = field(FileSize);
  entry.mode = field(Mode);
  entry.kind = KindOfMode(entry.mode);
  entry.uid = field(Uid);
  entry.gid = field(Gid);
  entry.mtime = EntryTime{field(Mtime), 0};
  // The device a special file stands for; the archive's own device fields only tell its names
  // apart.
  entry.devMajor = field(RdevMajor);
  entry.devMinor = field(RdevMinor);
  key = CCpioLinkGroups::FileKey(field(DevMajor), field(DevMinor), field(Inode));
  links = field(Links);
  entry.recordedChecksum = static_cast<uint32_t>(field(Check));
  // The crc variant sums the data of regular files only (cpio and bsdtar write 0 for the rest).
  if (std::memcmp(header, CrcMagic, MagicWidth) == 0 && entry.kind == EntryKind::regular) {
    entry.dataChecksum = field(Check);
  }
  if (entry.kind == EntryKind::directory) entry.name += '/';
  if (entry.kind == EntryKind::symbolicLink) ReadLinkTarget(source, entry);
  return true;
}

bool CCpioReader::readHeader(CEntrySource& source, CEntryHeader& entry) {
  const bool resolving = source.resolveLinkGroups();
  for (;;) {
    if (resolving && groups_.nextDue(entry)) return true;
    if (ended_) return false;
    CCpioLinkGroups::FileKey key;
    uint32_t links = 0;
    CEntryHeader read = entry;
    if (!readOne(source, read, key, links)) {
      ended_ = true;
      if (resolving) groups_.end();
      continue;
    }
    if (!resolving || read.kind != EntryKind::regular || links < 2 || groups_.take(read, key, links)) {
      entry = std::move(read);
      return true;
    }
  }
}

}  // namespace

// A whole header that begins with one of the magics.
bool CpioBid(const unsigned char* head, int n) {
  return n >= HeaderSize && HasMagic(reinterpret_cast<const char*>(head));
}

std::unique_ptr<CFormatReader> NewCpioReader() { return std::make_unique<CCpioReader>(); }
