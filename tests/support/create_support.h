// Small helpers for the create tests: a scratch folder (tests/support) that is the current
// directory while a test runs, whole-file reads and writes with engine paths, gunzip, and a
// strict reader of the tar layout the writer produces (it checks every checksum and the two end
// blocks).
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/archive/archive.h"
#include "engine/archive/tar_layout.h"
#include "platform/platform.h"
#include "tests/support/scratch_dir.h"

namespace create_test {

// A scratch folder that is the current directory while the test runs.
class ScratchDir : public ::testing::Test {
protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    dir_ = std::make_unique<CScratchDir>();
    std::filesystem::current_path(dir_->native());
  }
  void TearDown() override {
    if (previous_.empty()) return;  // skipped before SetUp
    std::filesystem::current_path(previous_);
    dir_.reset();
  }

private:
  std::filesystem::path previous_;
  std::unique_ptr<CScratchDir> dir_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::FILE* f = platform::OpenFile(path, "wb");
  ASSERT_NE(f, nullptr) << path;
  if (!bytes.empty()) {
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  }
  std::fclose(f);
}

inline std::string ReadFile(const std::string& path) {
  std::string bytes;
  std::FILE* f = platform::OpenFile(path, "rb");
  if (!f) return bytes;
  char buffer[8192];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  std::fclose(f);
  return bytes;
}

inline bool Exists(const std::string& path) {
  platform::FileStatus status;
  return platform::GetFileStatus(path, status);
}

// The uncompressed content of a gzip file (all members); empty when it is not one.
inline std::string Gunzip(const std::string& path) {
  std::string bytes;
  gzFile f = gzopen(platform::NativePath(path).c_str(), "rb");
  if (!f) return bytes;
  char buffer[8192];
  int n;
  while ((n = gzread(f, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
  gzclose(f);
  return bytes;
}

inline std::string Field(const std::string& block, int offset, int width) {
  return block.substr(static_cast<size_t>(offset), static_cast<size_t>(width));
}

struct TarEntry {
  std::string header;  // the 512-byte block
  std::string name;    // the long name when a long-name record came first
  uint32_t size = 0;
  std::string data;
};

// Reads a whole tar image; every failure of the layout is a test failure.
inline std::vector<TarEntry> ParseTar(const std::string& image) {
  std::vector<TarEntry> entries;
  EXPECT_EQ(image.size() % tar::BlockSize, 0u) << "archive is not whole blocks";
  size_t pos = 0;
  std::string longName;
  bool haveLongName = false;
  while (pos + tar::BlockSize <= image.size()) {
    std::string block = image.substr(pos, tar::BlockSize);
    if (block == std::string(tar::BlockSize, '\0')) {
      EXPECT_EQ(image.size() - pos, 2u * tar::BlockSize)
          << "end blocks are not the last 1024 bytes";
      EXPECT_EQ(image.substr(pos), std::string(2 * tar::BlockSize, '\0'));
      return entries;
    }
    pos += tar::BlockSize;
    unsigned stored = static_cast<unsigned>(
        std::strtoul(Field(block, tar::ChecksumOffset, 8).c_str(), nullptr, 8));
    EXPECT_EQ(stored, TarChecksum(reinterpret_cast<const unsigned char*>(block.data())));
    uint32_t size =
        static_cast<uint32_t>(std::strtoul(Field(block, tar::SizeOffset, 12).c_str(), nullptr, 8));
    size_t blocks = (size + tar::BlockSize - 1) / tar::BlockSize;
    EXPECT_LE(pos + blocks * tar::BlockSize, image.size()) << "data runs past the end";
    if (pos + blocks * tar::BlockSize > image.size()) return entries;
    std::string data = image.substr(pos, size);
    EXPECT_EQ(image.substr(pos + size, blocks * tar::BlockSize - size),
              std::string(blocks * tar::BlockSize - size, '\0'))
        << "padding is not zeros";
    pos += blocks * tar::BlockSize;
    if (block[tar::TypeFlagOffset] == 'L') {
      EXPECT_EQ(Field(block, 0, 14), std::string("././@LongLink\0", 14));
      longName = data;
      haveLongName = true;
      continue;
    }
    TarEntry entry;
    entry.header = block;
    entry.name = haveLongName ? longName : std::string(block.c_str());
    entry.size = size;
    entry.data = data;
    haveLongName = false;
    entries.push_back(entry);
  }
  ADD_FAILURE() << "archive has no end blocks";
  return entries;
}

inline std::vector<std::string> Names(const std::vector<TarEntry>& entries) {
  std::vector<std::string> names;
  for (const TarEntry& e : entries) names.push_back(e.name);
  return names;
}

}  // namespace create_test
