#include "engine/archive/entry_reader.h"

#include <algorithm>

#include "engine/archive/archive.h"
#include "engine/archive/entry_layout.h"

CEntryReader::~CEntryReader() {
  if (stream_) finish();
}

void CEntryReader::init(CArchive& archive) {
  if (stream_) finish();
  stream_ = archive.stream.get();
  delivered_ = 0;
  dataAlign_ = archive.current.dataAlign > 0 ? archive.current.dataAlign : 1;
  alignBase_ = archive.current.alignBase;
  // The data of a single compressed file is the rest of its stream, whatever size it records:
  // gzip records the size modulo 4 GiB, and only for its last member.
  size_ = archive.isSingleFile() ? -1 : int64_t{archive.current.size};
  summing_ = archive.current.dataChecksum;
  expectedSum_ = archive.current.checksum;
  sum_ = 0;
}

bool CEntryReader::checksumMatches() const { return !summing_ || sum_ == expectedSum_; }

int CEntryReader::read(void* buffer, int length) {
  if (!stream_ || length <= 0) return 0;
  if (size_ != -1) length = static_cast<int>(std::min<int64_t>(length, size_ - delivered_));
  if (length <= 0) return 0;
  int n = stream_->read(buffer, length);
  if (n > 0) {
    delivered_ += n;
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
  if (size_ != -1 && size_ != 0) {
    int64_t rest = PaddedDataLength(static_cast<uint32_t>(size_), dataAlign_, alignBase_) - delivered_;
    if (rest > 0) ok = SkipForward(*stream_, rest);
  }
  stream_ = nullptr;
  return ok;
}
