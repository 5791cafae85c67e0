// An in-memory CArchiveFile for the reader tests: reads from a byte string, skips forward, and
// counts what it was asked to do.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/streams/archive_file.h"

class CMemoryFile : public CArchiveFile {
public:
  explicit CMemoryFile(std::string bytes, std::string path = "memory.tar") : data(std::move(bytes)) {
    path_ = std::move(path);
  }

  bool open(const std::string&, const char*) override { return true; }
  int read(void* buffer, int length) override {
    ++reads;
    if (failReads) return -1;
    size_t n = std::min<size_t>(length, data.size() - position);
    if (n) std::memcpy(buffer, data.data() + position, n);
    position += n;
    return static_cast<int>(n);
  }
  int write(const void*, int) override { return -1; }
  // Skips forward like the compressed streams do: past the end is a failure.
  int64_t seek(int64_t offset, int origin) override {
    ++seeks;
    lastSeek = offset;
    if (failSeeks || origin != 1 || offset < 0) return -1;
    if (static_cast<uint64_t>(offset) > data.size() - position) {
      position = data.size();
      return -1;
    }
    position += static_cast<size_t>(offset);
    return static_cast<int64_t>(position);
  }
  bool close() override { return true; }
  int compressionCode() const override { return compression; }
  std::string extractedName() const override { return storedName_.empty() ? "memory" : storedName_; }

  void setStored(const std::string& name, int32_t size, int32_t time) {
    storedName_ = name;
    uncompressed_ = size;
    storedTime_ = time;
  }

  std::string data;
  size_t position = 0;
  int reads = 0;
  int seeks = 0;
  int64_t lastSeek = 0;
  bool failReads = false;
  bool failSeeks = false;
  int compression = 0;
};
