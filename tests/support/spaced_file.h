// CSpacedFile: a CStream whose content is mostly zeros, with a few pieces of bytes at offsets
// of any size (a header, then gigabytes of data, then the next header), without holding the
// zeros. It seeks forward as the compressed streams do, so that a skip of gigabytes is one seek.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "engine/streams/stream.h"

class CSpacedFile : public CStream {
public:
  explicit CSpacedFile(uint64_t length) : length_(length) { path_ = "spaced.tar"; }

  // Puts bytes at offset (pieces do not overlap).
  void put(uint64_t offset, const std::string& bytes) { pieces_[offset] = bytes; }

  bool close() override { return true; }
  CompressionCode compressionCode() const override { return CompressionCode::Gzip; }

  uint64_t position = 0;
  uint64_t bytesRead = 0;

protected:
  int readContent(void* buffer, int length) override {
    const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(length), length_ - position);
    char* out = static_cast<char*>(buffer);
    std::memset(out, 0, static_cast<size_t>(n));
    for (const auto& [offset, bytes] : pieces_) {
      const uint64_t end = offset + bytes.size();
      if (end <= position || offset >= position + n) continue;
      const uint64_t from = std::max(offset, position), to = std::min(end, position + n);
      std::memcpy(out + (from - position), bytes.data() + (from - offset), static_cast<size_t>(to - from));
    }
    position += n;
    bytesRead += n;
    return static_cast<int>(n);
  }
  // Forward only; past the end it stops there.
  int64_t seekContent(int64_t target) override {
    if (target < static_cast<int64_t>(position)) return static_cast<int64_t>(position);
    position = std::min(static_cast<uint64_t>(target), length_);
    return static_cast<int64_t>(position);
  }

private:
  uint64_t length_;
  std::map<uint64_t, std::string> pieces_;
};
