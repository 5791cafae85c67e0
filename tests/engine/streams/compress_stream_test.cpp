// The .Z decoder on code streams written here bit by bit: the header rules, reads in pieces,
// and damaged or hostile input, which must end the data without a crash, a hang or an overrun.
#include <gtest/gtest.h>

#include "engine/streams/stream.h"
#include "engine/streams/compress_stream.h"
#include "engine/streams/byte_ring.h"
#include "tests/support/stream_files.h"

using namespace streams_test;

namespace {

constexpr unsigned char Block16 = 0x90;   // block mode, maxBits 16

std::unique_ptr<CStream> OpenZ(const CScratchDir& dir, const Bytes& file) {
  const std::string path = dir.path("t.Z");
  WriteFile(path, file);
  return OpenStreamForReading(path);
}

TEST(ByteRing, GrowsByDoublingAndKeepsOrder) {
  CByteRing ring;
  EXPECT_EQ(ring.capacity(), 2u);
  const uint8_t a = 'a';
  ring.append(&a, 1);   // holds at most capacity - 1
  EXPECT_EQ(ring.capacity(), 2u);
  ring.append(&a, 1);
  EXPECT_EQ(ring.capacity(), 4u);
  Bytes data = MixedData(1001);
  ring.append(data.data(), 5);   // 2 held, 2 free: doubles to 8, which holds 7
  EXPECT_EQ(ring.capacity(), 8u);
  uint8_t out[2000];
  EXPECT_EQ(ring.take(out, 3), 3u);
  ring.append(data.data() + 5, 3);   // fits: the write index wraps
  EXPECT_EQ(ring.capacity(), 8u);
  EXPECT_EQ(ring.size(), 7u);
  ring.append(data.data() + 8, 993);   // grows while wrapped
  EXPECT_EQ(ring.capacity(), 1024u);
  ASSERT_EQ(ring.take(out, sizeof out), 1000u);
  EXPECT_TRUE(std::equal(out, out + 1000, data.begin() + 1));
  EXPECT_TRUE(ring.empty());
}

TEST(CompressStream, HeaderRules) {
  CScratchDir dir;
  // The header alone: open, 0 bytes.
  auto s = OpenZ(dir, {0x1F, 0x9D, Block16});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->compressionCode(), CompressionCode::Lzw);
  EXPECT_EQ(s->uncompressedSize(), -1);
  EXPECT_EQ(s->storedTime(), -1);
  Bytes b(10);
  EXPECT_EQ(s->read(b.data(), 10), 0);
  EXPECT_EQ(s->read(b.data(), 10), 0);
  // 16 bits is the largest code width.
  EXPECT_FALSE(OpenZ(dir, CCodeWriter(0x91).put('a').bytes()));
  EXPECT_FALSE(OpenZ(dir, CCodeWriter(0x9F).put('a').bytes()));
  EXPECT_TRUE(OpenZ(dir, CCodeWriter(0x10).put('a').bytes()));
  // Wrong magic: with the type given the stream refuses; detection says plain.
  WriteFile(dir.path("m.Z"), {0x1F, 0x9E, Block16, 'a', 0});
  EXPECT_FALSE(OpenAs(dir.path("m.Z"), CompressionCode::Lzw));
  EXPECT_FALSE(OpenAs(dir.path("short.Z"), CompressionCode::Lzw));
}

TEST(CompressStream, WriteModeIsRefusedWithoutTouchingTheFile) {
  CScratchDir dir;
  const std::string path = dir.path("keep.Z");
  Bytes original = CCodeWriter(Block16).put('k').bytes();
  WriteFile(path, original);
  EXPECT_FALSE(Create(path, CompressionCode::Lzw));
  EXPECT_FALSE(Create(path, CompressionCode::Lzw, 9));
  EXPECT_EQ(ReadFile(path), original);
  EXPECT_FALSE(Create(dir.path("new.Z"), CompressionCode::Lzw));
  EXPECT_FALSE(std::filesystem::exists(dir.path("new.Z")));
  CCompressStream z;
  EXPECT_EQ(z.write("x", 1), -1);
}

// 'a' and the codes 257 to 299, each the string being defined: "a", "aa", ... 44 'a's, 990 in
// all, then ten 'b's. 54 codes, all 9 bits wide.
Bytes ThousandBytes() {
  CCodeWriter w(Block16);
  w.put('a');
  for (int code = 257; code < 257 + 43; ++code) w.put(code);
  for (int i = 0; i < 10; ++i) w.put('b');
  return w.bytes();
}

TEST(CompressStream, ReadsInPiecesDeliverEverything) {
  CScratchDir dir;
  // 1000 bytes, all from the first input buffer.
  Bytes file = ThousandBytes();
  Bytes expected(990, 'a');
  expected.insert(expected.end(), 10, 'b');
  auto s = OpenZ(dir, file);
  ASSERT_TRUE(s);
  Bytes b(2000);
  ASSERT_EQ(s->read(b.data(), 10), 10);
  EXPECT_TRUE(std::equal(b.begin(), b.begin() + 10, expected.begin()));
  ASSERT_EQ(s->read(b.data(), 2000), 990);
  EXPECT_TRUE(std::equal(b.begin(), b.begin() + 990, expected.begin() + 10));
  EXPECT_EQ(s->read(b.data(), 2000), 0);
  // The base skip works on the decoded bytes.
  s = OpenZ(dir, file);
  EXPECT_EQ(s->seek(995, SEEK_CUR), 995);
  EXPECT_EQ(s->read(b.data(), 100), 5);
  EXPECT_EQ(s->seek(1, SEEK_CUR), -1);
}

struct DamageCase {
  const char* what;
  Bytes file;
  std::string expected;   // every byte before the damage
};

class CompressDamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(CompressDamageTest, EndsTheDataAtTheDamage) {
  CScratchDir dir;
  const std::string path = dir.path("d.Z");
  WriteFile(path, GetParam().file);
  CCompressStream z;
  ASSERT_TRUE(z.open(CByteSource::Open(path)));
  Bytes got = ReadAll(z, 7);
  EXPECT_EQ(std::string(got.begin(), got.end()), GetParam().expected);
  EXPECT_TRUE(z.corrupt());
  Bytes b(10);
  EXPECT_EQ(z.read(b.data(), 10), 0);   // and stays ended
  EXPECT_FALSE(z.close());              // closing tells the content did not really end here
}

INSTANTIATE_TEST_SUITE_P(
    Table, CompressDamageTest,
    ::testing::Values(
        // Code 300 while 259 is the next free entry.
        DamageCase{"code beyond the table", CCodeWriter(Block16).put('a').put('b').put('c').put(300).put('d').bytes(),
                   "abc"},
        // A first code must be a byte; taken as one, it would let a later entry chain back
        // into itself.
        DamageCase{"first code not a byte", CCodeWriter(Block16).put(300).put('a').put(257).bytes(), ""},
        DamageCase{"clear as first code", CCodeWriter(Block16).put(256).nextGroup(9).put('a').bytes(), ""},
        // After a clear the table restarts at 257: 258 is beyond it.
        DamageCase{"stale code after a clear",
                   CCodeWriter(Block16).put('x').put('y').put(257).put(256).nextGroup(9).put('z').put(258).bytes(),
                   "xyxyz"},
        // Without block mode 256 is the first entry and 257 is beyond it.
        DamageCase{"non-block code beyond", CCodeWriter(0x10).put('p').put('q').put(258).bytes(), "pq"}),
    CaseName());

TEST(CompressStream, ClearCodesAndFillerEntries) {
  CScratchDir dir;
  // After the clear, 'q' makes the filler entry 256 and 257 is "qr" once 'r' follows.
  Bytes file = CCodeWriter(Block16)
                   .put('m').put('n').put(257).put(256).nextGroup(9)
                   .put('q').put('r').put(257).put(258)
                   .bytes();
  auto s = OpenZ(dir, file);
  ASSERT_TRUE(s);
  Bytes got = ReadAll(*s);
  EXPECT_EQ(std::string(got.begin(), got.end()), "mnmnqrqrrq");
  // Clear codes in a row and at the very end.
  file = CCodeWriter(Block16).put('a').put(256).nextGroup(9).put(256).nextGroup(9).put('b').put(256).bytes();
  s = OpenZ(dir, file);
  got = ReadAll(*s);
  EXPECT_EQ(std::string(got.begin(), got.end()), "ab");
}

TEST(CompressStream, WithoutBlockModeCode256IsAnEntry) {
  CScratchDir dir;
  // 256 = "ab", 257 = "ba", then 258 is the string being defined: "ab" + 'a'.
  auto s = OpenZ(dir, CCodeWriter(0x10).put('a').put('b').put(256).put(258).bytes());
  ASSERT_TRUE(s);
  Bytes got = ReadAll(*s);
  EXPECT_EQ(std::string(got.begin(), got.end()), "a" "b" "ab" "aba");
}

TEST(CompressStream, CodeWidthsBelowNineAndHostileHeaders) {
  CScratchDir dir;
  // maxBits 4: no entries are ever made. 257 after 'a' is the string being defined, "aa"; a
  // second 257 would extend entry 257, which was never made: corrupt.
  CCompressStream z;
  WriteFile(dir.path("4.Z"), CCodeWriter(0x84).put('a').put(257).put(257).put('b').bytes());
  ASSERT_TRUE(z.open(CByteSource::Open(dir.path("4.Z"))));
  Bytes got = ReadAll(z);
  EXPECT_EQ(std::string(got.begin(), got.end()), "aaa");
  EXPECT_TRUE(z.corrupt());
  std::unique_ptr<CStream> s;
  // Whatever a garbage body holds, the decoder ends: every header flag combination.
  Bytes noise = MixedData(5000, 11);
  for (int flags : {0x00, 0x09, 0x0C, 0x10, 0x80, 0x89, 0x8C, 0x90}) {
    Bytes f = {0x1F, 0x9D, static_cast<unsigned char>(flags)};
    f.insert(f.end(), noise.begin(), noise.end());
    s = OpenZ(dir, f);
    ASSERT_TRUE(s) << flags;
    ReadAll(*s, 333);
  }
}

}  // namespace
