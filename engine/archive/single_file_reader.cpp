// The reader of a single compressed file (.gz, .bz2, .Z): one entry, named as the stream says
// its content is extracted, with the size and time the compressed file records.
#include "engine/archive/entry_header.h"
#include "engine/archive/formats.h"

namespace {

class CSingleFileReader : public CFormatReader {
public:
  bool readHeader(CEntrySource& source, CEntryHeader& entry) override {
    if (source.entriesRead() != 0) return false;
    entry.name = source.extractedName();
    const int64_t size = source.recordedSize();
    entry.sizeRecorded = size >= 0;
    entry.size = size >= 0 ? static_cast<uint64_t>(size) : 0;
    // gzip's 0 is "no time stored"; bzip2 and .Z store none at all.
    const int64_t stored = source.storedTime();
    if (stored > 0) entry.mtime = EntryTime{stored, 0};
    return true;
  }
};

}  // namespace

std::unique_ptr<CFormatReader> NewSingleFileReader() { return std::make_unique<CSingleFileReader>(); }
