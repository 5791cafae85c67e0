// CMemoryFile: a CStream over bytes in memory, for the tests of what lies above the streams
// (readers, the entry walk, the writer) and of the base class's own rules. It counts what it was
// asked to do, and its knobs make it fail the way real streams fail.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/streams/stream.h"

class CMemoryFile : public CStream {
public:
  explicit CMemoryFile(std::string bytes = std::string(), std::string path = "memory.tar")
      : data(std::move(bytes)) {
    path_ = std::move(path);
  }

  bool close() override { return true; }
  CompressionCode compressionCode() const override { return compression; }

  // Skips forward as the compressed streams do (past the end is a failure), or with baseSeek by
  // the base class's rule; lastSeek is the distance asked.
  int64_t seekContent(int64_t target) override {
    ++seeks;
    lastSeek = target - static_cast<int64_t>(position);
    if (baseSeek) return CStream::seekContent(target);
    if (failSeeks || target < static_cast<int64_t>(position)) return static_cast<int64_t>(position);
    if (static_cast<uint64_t>(target) > data.size()) {
      position = data.size();
      return static_cast<int64_t>(position);
    }
    position = static_cast<size_t>(target);
    return target;
  }

protected:
  int readContent(void* buffer, int length) override {
    ++reads;
    if (failReads) return -1;
    size_t n = std::min<size_t>(length, data.size() - position);
    if (n) std::memcpy(buffer, data.data() + position, n);
    position += n;
    return static_cast<int>(n);
  }
  // Appends to written; once writeCapacity bytes are taken (-1: no limit) it takes no more and
  // answers the count it did take, as a full disk does.
  int writeContent(const void* buffer, int length) override {
    size_t n = static_cast<size_t>(length);
    if (writeCapacity >= 0) n = std::min(n, static_cast<size_t>(writeCapacity) - std::min(written.size(), static_cast<size_t>(writeCapacity)));
    written.append(static_cast<const char*>(buffer), n);
    return static_cast<int>(n);
  }

public:
  // What a compressed file's header would have said.
  void setStored(const std::string& name, int64_t size, int64_t time) {
    storedName_ = name;
    uncompressed_ = size;
    storedTime_ = time;
  }
  // The base class's suffix rule, for its own tests.
  std::string suffixName(const char* suffix) const { return suffixRuleName(suffix); }

  std::string data;
  size_t position = 0;
  std::string written;
  int reads = 0;
  int seeks = 0;
  int64_t lastSeek = 0;
  // The knobs.
  bool failReads = false;
  bool failSeeks = false;
  bool baseSeek = false;
  int64_t writeCapacity = -1;
  CompressionCode compression = CompressionCode::None;
};
