// The ar reader: the signature "!<arch>\n" (or "!<bout>\n"), then members of a 60-byte header
// of blank-padded text fields and data padded to an even length. The symbol table "/" is handed
// out as root0, root1, ...; the long-name table "//" is kept, not handed out, and "/N" names a
// member by the name at byte N of it.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/archive/entry_header.h"
#include "engine/archive/formats.h"
#include "engine/archive/header_fields.h"
#include "engine/common/kelpa_exception.h"

namespace ar {
constexpr int SignatureSize = 8;
constexpr int HeaderSize = 60;
constexpr int NameOffset = 0, NameWidth = 16;
constexpr int MtimeOffset = 16, MtimeWidth = 12;
constexpr int UidOffset = 28, UidWidth = 6;
constexpr int GidOffset = 34, GidWidth = 6;
constexpr int ModeOffset = 40, ModeWidth = 8;
constexpr int SizeOffset = 48, SizeWidth = 10;
constexpr int TerminatorOffset = 58;
}  // namespace ar

namespace {

// Real long-name tables, even of very large libraries, stay far below this bound.
constexpr size_t MaxNameTableSize = 8 * 1024 * 1024;
constexpr int NameTableChunk = 64 * 1024;

// The member name: the text of the name field before its first blank; a field with no blank
// is a name of all 16 bytes.
std::string MemberName(const unsigned char* header) {
  const unsigned char* field = header + ar::NameOffset;
  const unsigned char* end = std::find_if(field, field + ar::NameWidth,
                                          [](unsigned char c) { return c == ' ' || c == 0; });
  std::string name(reinterpret_cast<const char*>(field), end - field);
  // GNU ends every name with "/" so that names may hold blanks; "//" is the table itself.
  if (name != "//" && name.size() >= 2 && name.back() == '/') name.pop_back();
  return name;
}

// N of a name "/N" (as sscanf "/%d%n" reads it, matching the whole name); -1 when the name is
// not of that form or N is beyond any table.
int64_t LongNameOffset(const std::string& name) {
  if (name.size() < 2 || name[0] != '/') return -1;
  size_t i = 1;
  while (i < name.size() && std::isspace(static_cast<unsigned char>(name[i]))) ++i;
  bool negative = false;
  if (i < name.size() && (name[i] == '+' || name[i] == '-')) negative = name[i++] == '-';
  size_t digits = i;
  int64_t n = 0;
  for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
    n = std::min<int64_t>(n * 10 + (name[i] - '0'), int64_t{1} << 40);
  }
  if (i == digits || i != name.size() || negative) return -1;
  return n;
}

// The longest name taken from the table, the engine's limit for every name. Without it, members
// that all name the start of one unterminated table of megabytes would each copy all of it.
constexpr size_t MaxTableNameLength = 64 * 1024;

// The name that starts at byte offset of the table. It ends at a NUL (the Windows library
// format) or at "/\n" (GNU's terminator), and at the end of the table at the latest. A name
// longer than MaxTableNameLength is a damaged header (0x8017).
std::string NameFromTable(const std::vector<char>& table, size_t offset) {
  size_t end = offset;
  const size_t limit = std::min(table.size(), offset + MaxTableNameLength + 1);
  while (end < limit && table[end] != '\0' &&
         !(table[end] == '/' && end + 1 < table.size() && table[end + 1] == '\n')) {
    ++end;
  }
  if (end - offset > MaxTableNameLength) throw CKelpaException(msg::HeaderRead, ErrHeaderRead);
  return std::string(table.data() + offset, end - offset);
}

// The signature, then the first member header up to its terminator.
constexpr int BidSize = ar::SignatureSize + ar::HeaderSize;

bool HasSignature(const unsigned char* head) {
  return std::memcmp(head, "!<arch>\n", ar::SignatureSize) == 0 ||
         std::memcmp(head, "!<bout>\n", ar::SignatureSize) == 0;
}

bool HasTerminator(const unsigned char* header) {
  return header[ar::TerminatorOffset] == 0x60 && header[ar::TerminatorOffset + 1] == 0x0A;
}

// BSD names stand in the member; real ones are file names (at most a few hundred bytes).
constexpr uint32_t MaxBsdNameSize = 64 * 1024;

// BSD ar: a name "#1/len" stands for the first len bytes of the member's data, and the data
// that follows them is the member. The padding counts the name with the data.
void ReadBsdName(CEntrySource& source, CEntryHeader& entry) {
  const std::string digits = entry.name.substr(3);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) return;
  const uint32_t length = static_cast<uint32_t>(std::stoul(digits));
  if (length > entry.size || length > MaxBsdNameSize) throw CKelpaException(msg::HeaderRead, ErrHeaderRead);
  std::string name(length, '\0');
  if (length > 0 && source.read(&name[0], static_cast<int>(length)) != static_cast<int>(length)) {
    throw CKelpaException(msg::HeaderRead, ErrHeaderRead);
  }
  // The name may be padded with NULs to a word.
  entry.name = header::NameText(name.data(), name.size());
  entry.size -= length;
  entry.alignBase = length;
  // With no data left, the padding of an odd name is the entry's skip of nothing: take it now.
  if (entry.size == 0 && length % 2 != 0) {
    char pad;
    source.read(&pad, 1);
  }
}

// Keeps, for the walk, whether the signature was passed over and the long-name table.
class CArReader : public CFormatReader {
public:
  bool readHeader(CEntrySource& source, CEntryHeader& entry) override;

private:
  bool signatureRead_ = false;
  std::unique_ptr<std::vector<char>> nameTable_;
};

bool CArReader::readHeader(CEntrySource& source, CEntryHeader& entry) {
  if (!signatureRead_) {
    // The bid has compared it already.
    char signature[ar::SignatureSize];
    source.read(signature, ar::SignatureSize);
    signatureRead_ = true;
  }
  // The long-name tables before a member are taken in this loop, not counted as entries.
  for (;;) {
    unsigned char header[ar::HeaderSize];
    int n = source.read(header, ar::HeaderSize);
    if (n < 0) source.damaged();
    if (n == 0) return false;
    if (n != ar::HeaderSize) throw CKelpaException(msg::HeaderRead, ErrHeaderRead);
    if (!HasTerminator(header)) {
      throw CKelpaException(msg::HeaderChecksum, ErrHeaderChecksum);
    }
    // ar holds files only: a member's mode says nothing of its kind.
    entry.kind = EntryKind::regular;
    entry.name = MemberName(header);
    entry.mtime = EntryTime{header::Number(header + ar::MtimeOffset, ar::MtimeWidth, 10), 0};
    entry.uid = static_cast<uint32_t>(header::Number(header + ar::UidOffset, ar::UidWidth, 10));
    entry.gid = static_cast<uint32_t>(header::Number(header + ar::GidOffset, ar::GidWidth, 10));
    entry.mode = static_cast<uint32_t>(header::Number(header + ar::ModeOffset, ar::ModeWidth, 8));
    entry.size = header::EntrySize(header::Number(header + ar::SizeOffset, ar::SizeWidth, 10));

    if (entry.name == "/") entry.name = "root" + std::to_string(source.entriesRead());
    if (entry.name != "//") break;

    // The table's claimed size decides nothing by itself: it is read as its data arrives.
    if (entry.size > MaxNameTableSize) throw CKelpaException(msg::HeaderRead, ErrHeaderRead);
    auto table = std::make_unique<std::vector<char>>();
    const size_t size = static_cast<size_t>(entry.size);
    while (table->size() < size) {
      size_t have = table->size();
      int want = static_cast<int>(std::min<size_t>(NameTableChunk, size - have));
      table->resize(have + want);
      int got = source.read(table->data() + have, want);
      if (got < 0) source.damaged();
      if (got == 0) throw CKelpaException(msg::HeaderRead, ErrHeaderRead);
      table->resize(have + got);
    }
    // The padding to an even length; a table at the very end may lack it.
    if (size % 2 != 0) {
      char pad;
      source.read(&pad, 1);
    }
    nameTable_ = std::move(table);
  }

  if (entry.name.compare(0, 3, "#1/") == 0) ReadBsdName(source, entry);
  int64_t offset = LongNameOffset(entry.name);
  if (nameTable_ && offset >= 0 && static_cast<uint64_t>(offset) < nameTable_->size()) {
    entry.name = NameFromTable(*nameTable_, static_cast<size_t>(offset));
  }
  return true;
}

}  // namespace

// The signature and a first member header with its terminator.
bool ArBid(const unsigned char* head, int n) {
  return n >= BidSize && HasSignature(head) && HasTerminator(head + ar::SignatureSize);
}

std::unique_ptr<CFormatReader> NewArReader() { return std::make_unique<CArReader>(); }
