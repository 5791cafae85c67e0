// The reader of a single compressed file (.gz, .bz2, .Z): one entry, named as the stream says
// its content is extracted, with the size and time the compressed file records.
#include "engine/archive/entry_header.h"
#include "engine/archive/formats.h"

namespace {

// The stream answers its recorded size and time in 32 bits, -1 for no size and 0 for no time
// (gzip keeps an unsigned 32-bit size modulo 4 GiB and an unsigned 32-bit time, 0 for none); a
// 64-bit answer with -1 for none reads the same here. A negative 32-bit answer other than -1 is
// the unsigned value past 2^31 (a size past 2 GiB, a time past 2038).
int64_t Unsigned32(int64_t answer) { return answer < 0 ? static_cast<int64_t>(static_cast<uint32_t>(answer)) : answer; }

class CSingleFileReader : public CFormatReader {
public:
  bool readHeader(CEntrySource& source, CEntryHeader& entry) override {
    if (source.entriesRead() != 0) return false;
    entry.name = source.extractedName();
    const int64_t size = source.recordedSize();
    entry.sizeRecorded = size != -1;
    entry.size = entry.sizeRecorded ? static_cast<uint64_t>(Unsigned32(size)) : 0;
    // gzip's 0 is "no time stored"; bzip2 and .Z store none at all.
    const int64_t stored = source.storedTime();
    if (stored != 0 && stored != -1) entry.mtime = EntryTime{Unsigned32(stored), 0};
    return true;
  }
};

}  // namespace

std::unique_ptr<CFormatReader> NewSingleFileReader() { return std::make_unique<CSingleFileReader>(); }
