// The bzip2 stream on its own (the peer programs are in peer_streams_test.cpp): round trips at
// each level, streams back to back, what may follow the last one, damage, names.
#include <gtest/gtest.h>

#include "engine/streams/stream.h"
#include "tests/support/stream_files.h"

using namespace streams_test;

namespace {

Bytes WriteBzip2(const std::string& path, const Bytes& data, int level = StreamOptions::DefaultLevel) {
  auto w = Create(path, CompressionCode::Bzip2, level);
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
  for (const auto& [level, digit] : {std::pair{StreamOptions::DefaultLevel, '9'}, std::pair{1, '1'}, std::pair{5, '5'}}) {
    Bytes file = WriteBzip2(path, data, level);
    ASSERT_GE(file.size(), 10u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), std::string("BZh") + digit) << level;
    EXPECT_EQ(DetectCompression(path), CompressionCode::Bzip2);
    for (bool detected : {true, false}) {
      auto r = detected ? OpenStreamForReading(path) : OpenAs(path, CompressionCode::Bzip2);
      ASSERT_TRUE(r) << detected;
      EXPECT_EQ(r->compressionCode(), CompressionCode::Bzip2);
      EXPECT_EQ(r->uncompressedSize(), -1);
      EXPECT_EQ(r->storedTime(), -1);
      EXPECT_EQ(ReadAll(*r, 7777), data) << level << detected;
      EXPECT_EQ(r->write("x", 1), -1);   // opened for reading
    }
  }
}

TEST(Bzip2Stream, StreamsBackToBackReadAsOne) {
  CScratchDir dir;
  const Bytes a = MixedData(5000, 22), b = MixedData(6000, 23);
  Bytes file = WriteBzip2(dir.path("a.bz2"), a);
  Bytes empty = WriteBzip2(dir.path("e.bz2"), {});
  Bytes second = WriteBzip2(dir.path("b.bz2"), b);
  Bytes all = a;
  all.insert(all.end(), b.begin(), b.end());
  // An empty stream between them, and a large second stream read ahead by more than the library
  // keeps of what follows a stream.
  const Bytes big = MixedData(400000, 25);
  Bytes bigFile = WriteBzip2(dir.path("c.bz2"), big);
  struct Case {
    const char* what;
    std::vector<Bytes> parts;
    Bytes content;
    bool damaged;
  };
  const Case cases[] = {
      {"two", {file, second}, all, false},
      {"empty between", {file, empty, second}, all, false},
      {"zeros after", {file, second, Bytes(3000, 0)}, all, false},
      {"garbage after", {file, second, ToBytes("junk")}, all, true},
      {"large second", {file, bigFile}, [&] { Bytes c = a; c.insert(c.end(), big.begin(), big.end()); return c; }(), false},
  };
  for (const Case& c : cases) {
    Bytes joined;
    for (const Bytes& p : c.parts) joined.insert(joined.end(), p.begin(), p.end());
    WriteFile(dir.path("joined.bz2"), joined);
    auto r = OpenStreamForReading(dir.path("joined.bz2"));
    ASSERT_TRUE(r) << c.what;
    bool failed = false;
    EXPECT_EQ(ReadAll(*r, 1000, &failed), c.content) << c.what;
    EXPECT_EQ(failed, c.damaged) << c.what;
    EXPECT_EQ(r->close(), !c.damaged) << c.what;
  }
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
    auto r = OpenAs(dir.path("bad.bz2"), CompressionCode::Bzip2);
    ASSERT_TRUE(r) << what;
    bool failed = false;
    Bytes got = ReadAll(*r, 4096, &failed);
    EXPECT_TRUE(failed) << what;
    Bytes x(4);
    EXPECT_EQ(r->read(x.data(), 4), -1) << what;
  }
  // Not bzip2 at all: the library refuses at the first read.
  WriteFile(dir.path("text.bz2"), ToBytes("no bzip2 here"));
  auto r = OpenAs(dir.path("text.bz2"), CompressionCode::Bzip2);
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
    auto r = OpenAs(dir.path(name), CompressionCode::Bzip2);
    ASSERT_TRUE(r) << name;
    EXPECT_EQ(r->extractedName(), expected);
    EXPECT_EQ(r->pathName(), dir.path(name));
  }
  EXPECT_FALSE(OpenAs(dir.path("missing.bz2"), CompressionCode::Bzip2));
  EXPECT_FALSE(Create(dir.path("no/dir/x.bz2"), CompressionCode::Bzip2));
  // Closing twice, and an empty stream.
  auto w = Create(dir.path("e.bz2"), CompressionCode::Bzip2);
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->close());
  EXPECT_TRUE(w->close());
  EXPECT_EQ(w->write("x", 1), -1);
  // An empty stream has no block; its end mark follows the stream header, and it reads empty.
  EXPECT_EQ(DetectCompression(dir.path("e.bz2")), CompressionCode::Bzip2);
  auto r = OpenAs(dir.path("e.bz2"), CompressionCode::Bzip2);
  ASSERT_TRUE(r);
  Bytes x(4);
  EXPECT_EQ(r->read(x.data(), 4), 0);
}

}  // namespace
