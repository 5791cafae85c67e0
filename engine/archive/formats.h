// The container formats in one table. Each row names a container, its bid (the detection test,
// which lives beside the reader in the format's own file), the reader of its headers and the
// alignment of its entries' data. Adding a format means adding its file (bid and reader) and a
// row in formats.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/archive/archive_format.h"

class CEntryHeader;
class CStream;

// What a format reader sees of the archive it walks: the bytes of its stream, a skip, the report
// of damage, and its place in the walk. Readers never see the archive object or its other
// entries.
class CEntrySource {
public:
  CEntrySource(CStream& stream, int32_t entriesRead, bool resolveLinkGroups)
      : stream_(stream), entriesRead_(entriesRead), resolveLinkGroups_(resolveLinkGroups) {}

  // Up to length bytes: fewer at the end of the content, -1 when the stream fails to decode.
  int read(void* buffer, int length);
  // Moves on by count bytes; false when the content ends first or the stream cannot skip.
  bool skip(int64_t count);
  // Damage that the stream reports (a failed decode or check), or an archive that ends where its
  // format says more must follow: throws ErrFileRead "archive data damaged or cut short[" + the
  // archive's path + "]", whatever the reader was reading at the time.
  [[noreturn]] void damaged() const;
  // Entries handed out before the one being read.
  int32_t entriesRead() const { return entriesRead_; }
  // True when the walk wants the names of one file that a format lists apart (cpio) handed out
  // as one regular entry and hard links to it (extraction), false when it wants the entries as
  // the archive lists them (list).
  bool resolveLinkGroups() const { return resolveLinkGroups_; }

  // What the stream itself says of its content, for the single compressed file: the name it is
  // extracted under, the length it records and its stored time, as the stream answers them.
  std::string extractedName() const;
  int64_t recordedSize() const;
  int64_t storedTime() const;

private:
  CStream& stream_;
  int32_t entriesRead_;
  bool resolveLinkGroups_;
};

// The reader of one walk through an archive of one format, with whatever that walk has to keep
// (the ar long-name table, whether the signature was read, the cpio link groups).
class CFormatReader {
public:
  virtual ~CFormatReader() = default;
  // Reads the next entry's header from source into entry, which comes in fresh with the row's
  // data alignment set. False at the end of the archive. Throws CKelpaException
  // (ErrHeaderRead, ErrHeaderChecksum) on a header that cannot be read.
  virtual bool readHeader(CEntrySource& source, CEntryHeader& entry) = 0;
};

struct ContainerFormat {
  Container container;
  const char* name;
  // True when the first decompressed bytes of a file (n of them, up to BidBytes) begin an
  // archive of this format. Null for the single file, which is what no bid claims.
  bool (*bid)(const unsigned char* head, int n);
  std::unique_ptr<CFormatReader> (*newReader)();
  int32_t dataAlign;   // an entry's data is padded to a multiple of this
};

// How many decompressed bytes the bids are shown.
inline constexpr int BidBytes = 512;

// The row of a container; never null (every container has one).
const ContainerFormat& FormatOf(Container container);

// The container whose bid claims the first bytes of a file, tried in the table's order;
// Container::None when none does.
Container BidForContainer(const unsigned char* head, int n);

// The bids and readers, defined in each format's file.
bool TarBid(const unsigned char* head, int n);
std::unique_ptr<CFormatReader> NewTarReader();
bool CpioBid(const unsigned char* head, int n);
std::unique_ptr<CFormatReader> NewCpioReader();
bool ArBid(const unsigned char* head, int n);
std::unique_ptr<CFormatReader> NewArReader();
std::unique_ptr<CFormatReader> NewSingleFileReader();
