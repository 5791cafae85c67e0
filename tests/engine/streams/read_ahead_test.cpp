// The read-ahead wrapper must deliver exactly what its stream delivers, however it is read,
// skipped, repositioned or abandoned.
#include "engine/streams/read_ahead.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/engine/streams/gzip_layout.h"
#include "tests/support/stream_files.h"

using namespace streams_test;

namespace {

// Over four pieces of read-ahead and a short last one.
const Bytes Content = MixedData(1100 * 1000, 9);

std::string WriteGzip(const CScratchDir& dir, const std::string& name, const Bytes& data) {
  const std::string path = dir.path(name);
  auto w = Create(path, CompressionCode::Gzip);
  EXPECT_TRUE(w);
  EXPECT_EQ(w->write(data.data(), static_cast<int>(data.size())), static_cast<int>(data.size()));
  EXPECT_TRUE(w->close());
  return path;
}

std::unique_ptr<CStream> OpenAhead(const std::string& path) {
  auto s = WithReadAhead(OpenAs(path, CompressionCode::Gzip));
  EXPECT_TRUE(dynamic_cast<CReadAheadStream*>(s.get())) << "a compressed stream is wrapped";
  return s;
}

}  // namespace

TEST(ReadAhead, DeliversTheStreamWhateverThePieceSizes) {
  CScratchDir dir;
  const std::string path = WriteGzip(dir, "c.gz", Content);
  for (int chunk : {1, 511, 4093, 65536, 262144, 300007, 2 << 20}) {
    auto s = OpenAhead(path);
    bool failed = false;
    EXPECT_TRUE(ReadAll(*s, chunk, &failed) == Content) << chunk;
    EXPECT_FALSE(failed) << chunk;
    unsigned char b[4];
    EXPECT_EQ(s->read(b, 4), 0) << "stays at its end";
    EXPECT_TRUE(s->close()) << chunk;
  }
}

TEST(ReadAhead, SkipsAndRepositions) {
  CScratchDir dir;
  const std::string path = WriteGzip(dir, "c.gz", Content);
  auto s = OpenAhead(path);
  unsigned char b[16];
  // Forward skips: within a piece, across pieces, then to exactly the end and beyond.
  int64_t at = 0;
  for (int64_t skip : {int64_t{10}, int64_t{300000}, int64_t{524288}, int64_t{1}}) {
    ASSERT_NE(s->seek(skip, SEEK_CUR), -1) << skip;
    at += skip;
    ASSERT_EQ(s->read(b, 16), 16);
    EXPECT_TRUE(std::equal(b, b + 16, Content.begin() + at)) << at;
    at += 16;
  }
  // Back to the start, and backwards from where it stands: the same bytes again.
  ASSERT_NE(s->seek(0, SEEK_SET), -1);
  ASSERT_EQ(s->read(b, 16), 16);
  EXPECT_TRUE(std::equal(b, b + 16, Content.begin()));
  ASSERT_NE(s->seek(200000, SEEK_CUR), -1);
  ASSERT_NE(s->seek(-100000, SEEK_CUR), -1);
  ASSERT_EQ(s->read(b, 16), 16);
  EXPECT_TRUE(std::equal(b, b + 16, Content.begin() + 100016));
  // A skip the content cannot hold fails, as the stream's own skip does.
  EXPECT_EQ(s->seek(static_cast<int64_t>(Content.size()), SEEK_CUR), -1);
  EXPECT_EQ(s->seek(-1, SEEK_SET), -1);
}

TEST(ReadAhead, DamageArrivesAfterTheBytesBeforeIt) {
  CScratchDir dir;
  Bytes file = ReadFile(WriteGzip(dir, "c.gz", Content));
  // The CRC-32 of the data member's trailer, before the index member.
  file[file.size() - gzip_layout::IndexMemberLength(file) - 8] ^= 0xFF;
  WriteFile(dir.path("bad.gz"), file);
  auto s = OpenAhead(dir.path("bad.gz"));
  bool failed = false;
  Bytes got = ReadAll(*s, 65536, &failed);
  EXPECT_TRUE(failed);
  EXPECT_LT(got.size(), Content.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), Content.begin()));
  unsigned char b[4];
  EXPECT_EQ(s->read(b, 4), -1) << "and keeps failing";
}

TEST(ReadAhead, ClosingOrDroppingItMidwayEndsTheReading) {
  CScratchDir dir;
  const std::string path = WriteGzip(dir, "c.gz", Content);
  unsigned char b[16];
  {
    auto s = OpenAhead(path);
    ASSERT_EQ(s->read(b, 16), 16);
    EXPECT_TRUE(s->close());
    EXPECT_EQ(s->read(b, 16), -1);
    EXPECT_TRUE(s->close()) << "a second close does nothing";
  }
  {
    auto s = OpenAhead(path);   // never read; the destructor stops the thread
  }
  {
    auto s = OpenAhead(path);
    ASSERT_EQ(s->read(b, 16), 16);   // dropped with pieces waiting
  }
}

TEST(ReadAhead, AnswersForItsStreamAndLeavesPlainOnesAlone) {
  CScratchDir dir;
  const std::string path = WriteGzip(dir, "c.gz", Content);
  auto s = OpenAhead(path);
  EXPECT_EQ(s->compressionCode(), CompressionCode::Gzip);
  EXPECT_EQ(s->pathName(), path);
  EXPECT_EQ(s->extractedName(), "c");
  EXPECT_EQ(s->uncompressedSize(), static_cast<int64_t>(Content.size()));
  EXPECT_EQ(s->write("x", 1), -1);

  WriteFile(dir.path("plain"), Content);
  auto plain = OpenAs(dir.path("plain"), CompressionCode::None);
  CStream* raw = plain.get();
  EXPECT_EQ(WithReadAhead(std::move(plain)).get(), raw);
  EXPECT_EQ(WithReadAhead(nullptr), nullptr);
}
