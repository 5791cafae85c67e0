// The gzip stream's reading: members of many pieces whose CRC-32 is summed on another thread,
// damage found anywhere in a member, members one after another, trailing bytes, truncation and
// seeking back.
#include <gtest/gtest.h>

#include "engine/streams/stream.h"
#include "engine/streams/gzip_member_reader.h"
#include "tests/engine/streams/inflate_engines.h"
#include "tests/support/stream_files.h"

using namespace streams_test;

namespace {

constexpr size_t Piece = CGzipMemberReader::PieceSize;
const Bytes Big = MixedData(5 * Piece + 12345, 21);

Bytes Concatenated(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The member of content, its trailer carrying the CRC-32 and length of other instead.
Bytes MemberClaiming(const Bytes& content, const Bytes& other) {
  Bytes member = GzipMember(content, GzipHeader{});
  Bytes claimed = GzipMember(other, GzipHeader{});
  std::copy(claimed.end() - 8, claimed.end(), member.end() - 8);
  return member;
}

struct ReadCase {
  const char* what;
  Bytes file;
  Bytes content;     // what is delivered before the end or the damage
  bool damaged;      // a read answers -1
  bool whole;        // close() answers true
  // What comes before the damage is the content's start. Not so for data overwritten inside a
  // block: what the codes there spell comes out before the inflate or the check fails.
  bool prefix = true;
};

class GzipReading : public ::testing::TestWithParam<ReadCase> {};

// Each inflater this build has, with the same bytes delivered before the same failure.
TEST_P(GzipReading, DeliversTheContentAndReportsDamage) {
  const ReadCase& c = GetParam();
  CScratchDir dir;
  const std::string path = dir.path("r.gz");
  WriteFile(path, c.file);
  for (int chunk : {512, 100000, int(Piece) + 1}) {
    std::vector<Bytes> delivered;
    for (InflateEngine engine : Engines()) {
      CEngineChoice choice(engine);
      const std::string where = std::string(EngineName(engine)) + ", pieces of " + std::to_string(chunk);
      auto s = OpenAs(path, CompressionCode::Gzip);
      ASSERT_TRUE(s);
      bool failed = false;
      const Bytes got = ReadAll(*s, chunk, &failed);
      delivered.push_back(got);
      EXPECT_EQ(failed, c.damaged) << where;
      if (c.damaged) {
        // Damage shows no later than the member's end: never are all its bytes handed out as
        // good ones.
        EXPECT_LT(got.size(), c.content.size() + 1) << where;
        if (c.prefix) {
          EXPECT_TRUE(std::equal(got.begin(), got.end(), c.content.begin())) << where;
        }
        EXPECT_EQ(s->read(nullptr, 0), 0);
        Bytes b(16);
        EXPECT_EQ(s->read(b.data(), 16), -1) << "damage stays";
      } else {
        EXPECT_TRUE(got == c.content) << where << ": " << got.size() << " of " << c.content.size();
      }
      EXPECT_EQ(s->close(), c.whole) << where;
    }
    for (const Bytes& got : delivered) EXPECT_TRUE(got == delivered.front()) << "the inflaters differ";
  }
}

Bytes FirstByteChanged(Bytes b) {
  b[0] ^= 0x55;
  return b;
}

Bytes Cut(Bytes b, size_t keep) {
  b.resize(keep);
  return b;
}

// 64 bytes of ones in the middle of the deflate data: codes no encoder of this content makes.
Bytes Overwritten(Bytes b) {
  std::fill(b.begin() + b.size() / 2, b.begin() + b.size() / 2 + 64, 0xFF);
  return b;
}

Bytes WithHeaderCrc(bool right) {
  GzipHeader h;
  h.flags = 0x0A;
  h.name = "n";
  Bytes member = GzipMember(Big, h);
  if (!right) member[12] ^= 1;   // the header CRC follows the name "n\0" at 10
  return member;
}

const Bytes First = MixedData(3 * Piece + 7, 22), Second = MixedData(Piece, 23);

INSTANTIATE_TEST_SUITE_P(
    Table, GzipReading,
    ::testing::Values(
        ReadCase{"many pieces", GzipMember(Big, GzipHeader{}), Big, false, true},
        // The first piece is summed on the checking thread: its change is still found.
        ReadCase{"first byte differs from the CRC", MemberClaiming(Big, FirstByteChanged(Big)), Big,
                 true, true},
        ReadCase{"length differs", MemberClaiming(Big, Cut(Big, Big.size() - 1)), Big, true, true},
        ReadCase{"two members and garbage",
                 Concatenated({GzipMember(First, GzipHeader{}), GzipMember(Second, GzipHeader{}),
                               ToBytes("trailing bytes")}),
                 Concatenated({First, Second}), false, true},
        ReadCase{"second member damaged",
                 Concatenated({GzipMember(First, GzipHeader{}), MemberClaiming(Second, First)}),
                 Concatenated({First, Second}), true, true},
        ReadCase{"empty member between",
                 Concatenated({GzipMember(First, GzipHeader{}), GzipMember({}, GzipHeader{}),
                               GzipMember(Second, GzipHeader{})}),
                 Concatenated({First, Second}), false, true},
        ReadCase{"header crc right", WithHeaderCrc(true), Big, false, true},
        ReadCase{"header crc wrong", WithHeaderCrc(false), {}, true, true},
        // Cut: what came before, then a read that fails (as bzip2's does), so that a reader in
        // the middle of a header or record knows the stream broke off; close tells too (cuts
        // inside the data below).
        ReadCase{"truncated in the trailer",
                 Cut(GzipMember(First, GzipHeader{}), GzipMember(First, GzipHeader{}).size() - 3), First,
                 true, false},
        ReadCase{"second header cut",
                 Concatenated({GzipMember(First, GzipHeader{}), Bytes{0x1F, 0x8B, 8}}), First, true,
                 false},
        // Inside the deflate data: what each inflater makes of the bytes before the fault.
        ReadCase{"deflate data overwritten midway", Overwritten(GzipMember(Big, GzipHeader{})), Big, true,
                 true, false},
        ReadCase{"cut inside the deflate data",
                 Cut(GzipMember(Big, GzipHeader{}), GzipMember(Big, GzipHeader{}).size() / 2), Big, true,
                 false}),
    CaseName());

// A truncated member delivers a prefix of its content, whatever its length.
TEST(GzipReadingEdges, TruncatedDataDeliversAPrefix) {
  CScratchDir dir;
  const std::string path = dir.path("t.gz");
  const Bytes member = GzipMember(Big, GzipHeader{});
  WriteFile(path, Cut(member, member.size() / 2));
  auto s = OpenAs(path, CompressionCode::Gzip);
  ASSERT_TRUE(s);
  const Bytes got = ReadAll(*s, 65536);
  EXPECT_GT(got.size(), 0u);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), Big.begin()));
  EXPECT_FALSE(s->close());
}

// Seeking back starts again from the first member; forward skips are passed over.
TEST(GzipReadingEdges, SeeksBackAcrossPiecesAndMembers) {
  CScratchDir dir;
  const std::string path = dir.path("s.gz");
  const Bytes content = Concatenated({First, Second});
  WriteFile(path, Concatenated({GzipMember(First, GzipHeader{}), GzipMember(Second, GzipHeader{})}));
  auto s = OpenAs(path, CompressionCode::Gzip);
  ASSERT_TRUE(s);
  Bytes b(8);
  for (int64_t at : {int64_t(First.size() + 100), int64_t(5), int64_t(2 * Piece + 3), int64_t(0),
                     int64_t(content.size() - 8)}) {
    EXPECT_EQ(s->seek(at, SEEK_SET), at);
    ASSERT_EQ(s->read(b.data(), 8), 8) << at;
    EXPECT_TRUE(std::equal(b.begin(), b.end(), content.begin() + at)) << at;
  }
  EXPECT_EQ(s->seek(-16, SEEK_CUR), int64_t(content.size() - 16));
  ASSERT_EQ(s->read(b.data(), 8), 8);
  EXPECT_TRUE(std::equal(b.begin(), b.end(), content.end() - 16));
  EXPECT_EQ(s->seek(-1, SEEK_SET), -1);
  EXPECT_TRUE(s->close());
}

}  // namespace

namespace {

// Progress is shown against the file's size: the position grows with the reading and reaches
// the end of the file with the member's trailer.
TEST(GzipReadingEdges, SourcePositionFollowsTheFile) {
  CScratchDir dir;
  const std::string path = dir.path("p.gz");
  const Bytes file = GzipMember(Big, GzipHeader{});
  WriteFile(path, file);
  auto s = OpenAs(path, CompressionCode::Gzip);
  ASSERT_TRUE(s);
  Bytes b(Piece);
  int64_t last = s->sourcePosition();
  EXPECT_GE(last, 0);
  while (s->read(b.data(), int(b.size())) > 0) {
    EXPECT_GE(s->sourcePosition(), last);
    last = s->sourcePosition();
  }
  EXPECT_EQ(last, int64_t(file.size()));
}

}  // namespace
