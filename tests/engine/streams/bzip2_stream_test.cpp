// The bzip2 stream on its own (the peer programs are in peer_streams_test.cpp): round trips at
// each level, the first stream only, damage, names.
#include <gtest/gtest.h>

#include "engine/streams/archive_file.h"
#include "tests/support/stream_files.h"

using namespace streams_test;

namespace {

Bytes WriteBzip2(const std::string& path, const Bytes& data, const char* mode = "wb") {
  auto w = CreateArchiveFile(path, mode, CompressionBzip2);
  EXPECT_TRUE(w);
  if (!w) return {};
  EXPECT_EQ(w->write(data.data(), int(data.size())), int(data.size()));
  EXPECT_TRUE(w->close());
  return ReadFile(path);
}

TEST(Bzip2Stream, RoundTripsAndRecordsTheBlockSize) {
  CScratchDir dir;
  const Bytes data = MixedData(300000, 21);
  const std::string path = dir.path("r.tar.bz2");
  for (const auto& [mode, digit] : {std::pair{"wb", '9'}, std::pair{"wb1", '1'}, std::pair{"wb5", '5'}}) {
    Bytes file = WriteBzip2(path, data, mode);
    ASSERT_GE(file.size(), 10u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), std::string("BZh") + digit) << mode;
    EXPECT_EQ(DetectCompression(path), CompressionBzip2);
    for (int32_t type : {CompressionDetect, CompressionBzip2}) {
      auto r = CreateArchiveFile(path, "rb", type);
      ASSERT_TRUE(r) << type;
      EXPECT_EQ(r->compressionCode(), CompressionBzip2);
      EXPECT_EQ(r->uncompressedSize(), -1);
      EXPECT_EQ(r->storedTime(), 0);
      EXPECT_EQ(ReadAll(*r, 7777), data) << mode << type;
      EXPECT_EQ(r->write("x", 1), -1);   // opened for reading
    }
  }
}

TEST(Bzip2Stream, ReadsTheFirstOfTwoStreamsOnly) {
  CScratchDir dir;
  const Bytes a = MixedData(5000, 22), b = MixedData(6000, 23);
  Bytes file = WriteBzip2(dir.path("a.bz2"), a);
  Bytes second = WriteBzip2(dir.path("b.bz2"), b);
  file.insert(file.end(), second.begin(), second.end());
  WriteFile(dir.path("two.bz2"), file);
  auto r = CreateArchiveFile(dir.path("two.bz2"), "rb", CompressionDetect);
  ASSERT_TRUE(r);
  EXPECT_EQ(ReadAll(*r, 1000), a);
  Bytes x(4);
  EXPECT_EQ(r->read(x.data(), 4), 0);
}

TEST(Bzip2Stream, DamageReadsMinusOneAndStaysSo) {
  CScratchDir dir;
  const Bytes data = MixedData(200000, 24);
  Bytes file = WriteBzip2(dir.path("d.bz2"), data);
  const std::pair<const char*, Bytes> table[] = {
      {"truncated", Bytes(file.begin(), file.begin() + file.size() / 2)},
      {"flipped", [&] { Bytes f = file; f[f.size() / 2] ^= 0x55; return f; }()},
  };
  for (const auto& [what, bytes] : table) {
    WriteFile(dir.path("bad.bz2"), bytes);
    auto r = CreateArchiveFile(dir.path("bad.bz2"), "rb", CompressionBzip2);
    ASSERT_TRUE(r) << what;
    bool failed = false;
    Bytes got = ReadAll(*r, 4096, &failed);
    EXPECT_TRUE(failed) << what;
    Bytes x(4);
    EXPECT_EQ(r->read(x.data(), 4), -1) << what;
  }
  // Not bzip2 at all: the library refuses at the first read.
  WriteFile(dir.path("text.bz2"), ToBytes("no bzip2 here"));
  auto r = CreateArchiveFile(dir.path("text.bz2"), "rb", CompressionBzip2);
  ASSERT_TRUE(r);
  Bytes x(4);
  EXPECT_EQ(r->read(x.data(), 4), -1);
}

TEST(Bzip2Stream, NamesAndOpenFailures) {
  CScratchDir dir;
  WriteBzip2(dir.path("report.txt.BZ2"), ToBytes("r"));
  WriteBzip2(dir.path(".bz2"), ToBytes("r"));
  WriteBzip2(dir.path("plain"), ToBytes("r"));
  const std::pair<const char*, const char*> table[] = {
      {"report.txt.BZ2", "report.txt"}, {".bz2", ".bz2_extracted"}, {"plain", "plain_extracted"}};
  for (const auto& [name, expected] : table) {
    auto r = CreateArchiveFile(dir.path(name), "rb", CompressionBzip2);
    ASSERT_TRUE(r) << name;
    EXPECT_EQ(r->extractedName(), expected);
    EXPECT_EQ(r->pathName(), dir.path(name));
  }
  EXPECT_FALSE(CreateArchiveFile(dir.path("missing.bz2"), "rb", CompressionBzip2));
  EXPECT_FALSE(CreateArchiveFile(dir.path("no/dir/x.bz2"), "wb", CompressionBzip2));
  // Closing twice, and an empty stream.
  auto w = CreateArchiveFile(dir.path("e.bz2"), "wb", CompressionBzip2);
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->close());
  EXPECT_TRUE(w->close());
  EXPECT_EQ(w->write("x", 1), -1);
  // An empty stream has no block, so detection does not see bzip2 in it; named, it reads empty.
  EXPECT_EQ(DetectCompression(dir.path("e.bz2")), CompressionNone);
  auto r = CreateArchiveFile(dir.path("e.bz2"), "rb", CompressionBzip2);
  ASSERT_TRUE(r);
  Bytes x(4);
  EXPECT_EQ(r->read(x.data(), 4), 0);
}

}  // namespace
