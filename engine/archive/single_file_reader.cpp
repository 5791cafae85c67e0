// The reader of a single compressed file (.gz, .bz2, .Z): one entry, named as the stream says
// its content is extracted, with the size and time the compressed file records.
#include <algorithm>

#include "engine/archive/archive.h"
#include "engine/archive/formats.h"

namespace {

class CSingleFileReader : public CFormatReader {
public:
  bool readHeader(CArchive& archive, CEntryHeader& entry) override {
    if (archive.entryCount != 0) return false;
    CStream& stream = *archive.stream;
    entry.name = stream.extractedName();
    // -1, no size recorded, is the size field's all-ones; no time recorded is 0.
    entry.size = static_cast<uint32_t>(stream.uncompressedSize());
    entry.mtime = static_cast<uint32_t>(std::max<int64_t>(stream.storedTime(), 0));
    return true;
  }
};

}  // namespace

std::unique_ptr<CFormatReader> NewSingleFileReader() { return std::make_unique<CSingleFileReader>(); }
