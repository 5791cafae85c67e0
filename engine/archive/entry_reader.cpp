// CEntryReader: an entry's data read without passing its end, and the skip to the next header.
#include "engine/archive/entry_reader.h"

#include <algorithm>
#include <cstring>

#include "engine/archive/archive.h"
#include "engine/archive/entry_layout.h"

CEntryReader::~CEntryReader() {
  if (stream_) finish();
}

void CEntryReader::init(CArchive& archive) {
  if (stream_) finish();
  const CEntryHeader& entry = archive.current();
  stream_ = archive.stream_.get();
  delivered_ = 0;
  dataAlign_ = entry.dataAlign > 0 ? entry.dataAlign : 1;
  alignBase_ = entry.alignBase;
  // The data of a single compressed file is the rest of its stream, whatever size it records:
  // gzip records the size modulo 4 GiB, and only for its last member.
  wholeStream_ = archive.isSingleFile();
  size_ = entry.size;
  // Data the format reader took already is handed out from where it keeps it.
  taken_ = entry.dataInLinkTarget ? &entry.linkTarget : nullptr;
  summing_ = entry.dataChecksum.has_value();
  expectedSum_ = entry.dataChecksum.value_or(0);
  sum_ = 0;
}

bool CEntryReader::checksumMatches() const { return !summing_ || sum_ == expectedSum_; }

int CEntryReader::read(void* buffer, int length) {
  if (!stream_ || length <= 0) return 0;
  if (!wholeStream_) length = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(length), size_ - delivered_));
  if (length <= 0) return 0;
  int n = length;
  if (taken_) {
    std::memcpy(buffer, taken_->data() + delivered_, static_cast<size_t>(length));
  } else {
    n = stream_->read(buffer, length);
  }
  if (n > 0) {
    delivered_ += static_cast<uint64_t>(n);
    if (summing_) {
      const unsigned char* bytes = static_cast<const unsigned char*>(buffer);
      uint32_t sum = sum_;
      for (int i = 0; i < n; ++i) sum += bytes[i];
      sum_ = sum;
    }
  }
  return n;
}

bool CEntryReader::finish() {
  if (!stream_) return true;
  bool ok = true;
  if (!wholeStream_ && size_ != 0 && !taken_) {
    int64_t rest = PaddedDataLength(size_, dataAlign_, alignBase_) - static_cast<int64_t>(delivered_);
    if (rest > 0) ok = SkipForward(*stream_, rest);
  }
  stream_ = nullptr;
  return ok;
}
