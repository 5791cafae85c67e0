// The container formats in one table. Each row names a container, its bid (the detection test,
// which lives beside the reader in the format's own file), the reader of its headers and the
// alignment of its entries' data. Adding a format means adding its file (bid and reader) and a
// row in formats.cpp.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/archive/archive_format.h"

class CArchive;
class CEntryHeader;

// The reader of one walk through an archive of one format, with whatever that walk has to keep
// (the ar long-name table, whether the signature was read).
class CFormatReader {
public:
  virtual ~CFormatReader() = default;
  // Reads the next entry's header from archive.stream into entry, which comes in fresh with
  // the row's data alignment set. False at the end of the archive. Throws CKelpaException
  // (ErrHeaderRead, ErrHeaderChecksum) on a header that cannot be read.
  virtual bool readHeader(CArchive& archive, CEntryHeader& entry) = 0;
};

// Damage that the archive's stream reports (a failed decode or check), or an archive that ends
// where its format says more must follow: 0x801A "archive data damaged or cut short[" + the
// archive's path + "]", whatever the reader was reading at the time.
[[noreturn]] void ThrowArchiveDamaged(const CArchive& archive);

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
