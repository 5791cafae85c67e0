// The gzip stream: the member header inspection, levels, round trips and skipping.
#include <gtest/gtest.h>

#include "engine/streams/stream.h"
#include "tests/support/stream_files.h"

using namespace streams_test;

namespace {

// Its 20000 bytes bound the tests below: seeks to 100 and 10000 land inside it, a skip of 100000
// does not. It must also compress to different sizes at levels 1 and 9.
const Bytes Content = MixedData(20000, 7);

// One member header, the name of the file it is written to, and the answers expected from the
// opened stream. The file name matters because the extracted name is derived from it when the
// header gives none.
struct HeaderCase {
  const char* what;
  GzipHeader header;
  const char* fileName;
  int64_t storedTime;   // -1: none recorded
  const char* extractedName;
};

class GzipHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(GzipHeaderTest, FillsTheMembersAndReadsTheContent) {
  const HeaderCase& c = GetParam();
  CScratchDir dir;
  const std::string path = dir.path(c.fileName);
  WriteFile(path, GzipMember(Content, c.header));
  // Both ways of opening must give the same answers. The file called "archive" has no suffix, so
  // its detection cannot rest on the name.
  for (bool detected : {true, false}) {
    auto s = detected ? OpenStreamForReading(path) : OpenAs(path, CompressionCode::Gzip);
    ASSERT_TRUE(s) << detected;
    EXPECT_EQ(s->compressionCode(), CompressionCode::Gzip);
    EXPECT_EQ(s->storedTime(), c.storedTime);
    // A header CRC leaves the header to zlib alone: no size either.
    EXPECT_EQ(s->uncompressedSize(), (c.header.flags & 0x02) ? -1 : int64_t(Content.size()));
    EXPECT_EQ(s->extractedName(), c.extractedName);
    EXPECT_EQ(ReadAll(*s), Content);
  }
}

// The flags are not derived from the fields, so a caller sets the bit for each field it wants
// present: 0x02 header CRC, 0x04 extra, 0x08 name, 0x10 comment. Extra and name together are 0x0C.
GzipHeader Header(int flags, uint32_t mtime, std::string name = "", std::string comment = "",
                  Bytes extra = {}) {
  GzipHeader h;
  h.flags = flags;
  h.mtime = mtime;
  h.name = std::move(name);
  h.comment = std::move(comment);
  h.extra = std::move(extra);
  return h;
}

// A name in the header wins over the file's own. Without one, "x.gz" gives "x", and a name with no
// such ending gets "_extracted" added. With a header CRC the recorded name and time go unreported,
// but the content must still read back whole.
INSTANTIATE_TEST_SUITE_P(
    Table, GzipHeaderTest,
    ::testing::Values(
        HeaderCase{"bare", Header(0, 1234567890), "x.gz", 1234567890, "x"},
        HeaderCase{"name", Header(0x08, 5, "report.txt"), "other.GZ", 5, "report.txt"},
        HeaderCase{"name and comment", Header(0x18, 6, "n.txt", "a comment"), "c.gz", 6, "n.txt"},
        HeaderCase{"extra then name", Header(0x0C, 7, "e.txt", "", Bytes(300, 'E')), "e.gz", 7,
                   "e.txt"},
        // An extra field of 10000 bytes or more is still skipped whole, not read as the name.
        HeaderCase{"long extra then name", Header(0x0C, 8, "big.txt", "", Bytes(20000, 'E')),
                   "b.gz", 8, "big.txt"},
        HeaderCase{"empty extra", Header(0x0C, 9, "z.txt", "", Bytes{}), "z.gz", 9, "z.txt"},
        HeaderCase{"comment only", Header(0x10, 10, "", "just a note"), "archive", 10,
                   "archive_extracted"},
        HeaderCase{"text flag", Header(0x01, 11), "t.gz", 11, "t"},
        HeaderCase{"header crc", Header(0x0A, 12, "hidden.txt"), "h.tgz", -1, "h.tgz_extracted"},
        // A time of 0 is none.
        HeaderCase{"no time", Header(0, 0), "n.gz", -1, "n"}),
    CaseName());

// Each of these must be refused at opening, before any read.
TEST(GzipStream, OpenFailures) {
  CScratchDir dir;
  const std::string path = dir.path("bad.gz");
  const std::pair<const char*, Bytes> table[] = {
      {"empty", {}},
      {"magic only", {0x1F, 0x8B}},
      {"ends before flags", {0x1F, 0x8B, 8}},
      {"not gzip", ToBytes("plain text, not compressed")},
      {"compress magic", {0x1F, 0x9D, 0x90, 0, 0}},
  };
  for (const auto& [what, bytes] : table) {
    WriteFile(path, bytes);
    EXPECT_FALSE(OpenAs(path, CompressionCode::Gzip)) << what;
  }
}

TEST(GzipStream, DamagedDataReadsMinusOne) {
  CScratchDir dir;
  const std::string path = dir.path("d.gz");
  Bytes member = GzipMember(Content, Header(0, 0));
  // The trailer is the CRC-32 and then the length, four bytes each, so size - 6 is the third CRC
  // byte. The deflate data stays intact and only the final check can fail.
  member[member.size() - 6] ^= 0xFF;   // the CRC-32
  WriteFile(path, member);
  auto s = OpenAs(path, CompressionCode::Gzip);
  ASSERT_TRUE(s);
  bool failed = false;
  ReadAll(*s, 4096, &failed);
  EXPECT_TRUE(failed);
}

// zlib records the level class in the header's extra-flags byte: 2 slowest, 4 fastest, 0 else.
TEST(GzipStream, LevelDigitReachesZlib) {
  CScratchDir dir;
  const std::string path = dir.path("l.tgz");
  const std::pair<int, int> table[] = {{StreamOptions::DefaultLevel, 0}, {9, 2}, {1, 4}, {6, 0}};
  size_t sizeAt9 = 0, sizeAt1 = 0;
  // Each pass overwrites the same path, so the file's size is noted before the next level is
  // written.
  for (const auto& [level, xfl] : table) {
    auto w = Create(path, CompressionCode::Gzip, level);
    ASSERT_TRUE(w) << level;
    ASSERT_EQ(w->write(Content.data(), int(Content.size())), int(Content.size()));
    ASSERT_TRUE(w->close());
    Bytes file = ReadFile(path);
    ASSERT_GT(file.size(), 10u);
    // Offset 8 follows the magic (2 bytes), method (1), flags (1) and time (4).
    EXPECT_EQ(file[8], xfl) << level;
    if (level == 9) sizeAt9 = file.size();
    if (level == 1) sizeAt1 = file.size();
    auto r = OpenStreamForReading(path);
    ASSERT_TRUE(r);
    EXPECT_EQ(ReadAll(*r), Content) << level;
  }
  EXPECT_LT(sizeAt9, sizeAt1);
}

TEST(GzipStream, SeekSkipsForwardAndBack) {
  CScratchDir dir;
  const std::string path = dir.path("s.gz");
  WriteFile(path, GzipMember(Content, Header(0, 0)));
  auto s = OpenAs(path, CompressionCode::Gzip);
  ASSERT_TRUE(s);
  Bytes b(4);
  EXPECT_EQ(s->seek(10000, SEEK_CUR), 10000);
  ASSERT_EQ(s->read(b.data(), 4), 4);
  EXPECT_TRUE(std::equal(b.begin(), b.end(), Content.begin() + 10000));
  EXPECT_EQ(s->seek(100, SEEK_SET), 100);
  ASSERT_EQ(s->read(b.data(), 4), 4);
  EXPECT_TRUE(std::equal(b.begin(), b.end(), Content.begin() + 100));
  // The end is no valid origin here, even though the trailer's length is available.
  EXPECT_EQ(s->seek(0, SEEK_END), -1);
  // Past the end the skip fails, as a plain file's does, and leaves the stream at the end.
  EXPECT_EQ(s->seek(100000, SEEK_CUR), -1);
  // The position counts decoded bytes, so it stops at 20000 whatever the compressed size.
  EXPECT_EQ(s->position(), int64_t(Content.size()));
  EXPECT_EQ(s->read(b.data(), 4), 0);
}

TEST(GzipStream, WritesConcatenatedMembersAsOneContent) {
  CScratchDir dir;
  const std::string path = dir.path("two.gz");
  Bytes a = MixedData(5000, 1), b = MixedData(7000, 2);
  Bytes file = GzipMember(a, Header(0x08, 1, "first"));
  Bytes second = GzipMember(b, Header(0, 2));
  file.insert(file.end(), second.begin(), second.end());
  WriteFile(path, file);
  auto s = OpenStreamForReading(path);
  ASSERT_TRUE(s);
  // The header is the first member's; the size is the last trailer's.
  EXPECT_EQ(s->extractedName(), "first");
  // 7000 of 12000 bytes: with several members the reported size is not the total, so reading has
  // to go on until the end.
  EXPECT_EQ(s->uncompressedSize(), 7000);
  Bytes both = a;
  both.insert(both.end(), b.begin(), b.end());
  // Pieces of 1000 divide the first 5000 bytes evenly, so a full read can end exactly between the
  // members. The next one must go on into the second member instead of answering 0.
  EXPECT_EQ(ReadAll(*s, 1000), both);
}

TEST(GzipStream, EmptyContentAndClosedStream) {
  CScratchDir dir;
  const std::string path = dir.path("e.gz");
  auto w = Create(path, CompressionCode::Gzip);
  ASSERT_TRUE(w);
  // Closing with nothing written must still leave a complete member, which is then detected and
  // read as empty.
  EXPECT_TRUE(w->close());
  EXPECT_EQ(w->write("x", 1), -1);
  EXPECT_TRUE(w->close());
  auto r = OpenStreamForReading(path);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->compressionCode(), CompressionCode::Gzip);
  EXPECT_EQ(r->uncompressedSize(), 0);
  Bytes b(10);
  EXPECT_EQ(r->read(b.data(), 10), 0);
  r->close();
  // A closed stream answers -1, which keeps it distinct from the 0 of a stream at its end.
  EXPECT_EQ(r->read(b.data(), 10), -1);
}

}  // namespace
