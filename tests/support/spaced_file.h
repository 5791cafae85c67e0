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

  bool open(const std::string&, const char*) override { return true; }
  int read(void* buffer, int length) override {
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
  int write(const void*, int) override { return -1; }
  int64_t seek(int64_t offset, int origin) override {
    if (origin != 1 || offset < 0 || static_cast<uint64_t>(offset) > length_ - position) return -1;
    position += static_cast<uint64_t>(offset);
    return static_cast<int64_t>(position);
  }
  bool close() override { return true; }
  int compressionCode() const override { return CompressionGzip; }

  uint64_t position = 0;
  uint64_t bytesRead = 0;

private:
  uint64_t length_;
  std::map<uint64_t, std::string> pieces_;
};
