// Interoperability of the streams with the peer programs: compress of ncompress, bzip2, gzip
// and GNU tar. Inputs are made here; with KELPA_SEED_DIR set, the start of every .Z file made
// is also kept there as a seed for the .Z decoder's fuzzer.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/streams/stream.h"
#include "engine/streams/compress_stream.h"
#include "tests/support/stream_files.h"

using namespace streams_test;

namespace {

int Shell(const std::string& command) { return std::system(command.c_str()); }

// compress exits with 2 when the output is no smaller than the input; it is written all the same.
int Compress(const std::string& arguments) {
  int status = Shell("compress -c " + arguments);
  return status == 2 * 256 ? 0 : status;
}

std::string Quote(const std::string& path) { return "'" + path + "'"; }

void KeepSeed(const std::string& name, const Bytes& file) {
  const char* dir = std::getenv("KELPA_SEED_DIR");
  if (!dir) return;
  Bytes head(file.begin(), file.begin() + std::min<size_t>(file.size(), 6000));
  WriteFile((std::filesystem::path(dir) / (name + ".Z")).string(), head);
}

struct ZCase {
  const char* name;
  Bytes data;
  const char* flags;   // for compress
  // ncompress 4.2.4 writes streams that no decoder reads back, its own included, with -b9 once
  // the table is full (it stays at 9 bits where every decoder grows to 10) and with -C (its
  // table starts one entry late). There the reference is the other peer decoder, gzip -d.
  bool writerBroken = false;
};

class CompressInteropTest : public ::testing::TestWithParam<ZCase> {};

TEST_P(CompressInteropTest, DecodesWhatCompressWrites) {
  const ZCase& c = GetParam();
  CScratchDir dir;
  const std::string in = dir.path("in"), z = dir.path("in.Z"), ref = dir.path("ref");
  WriteFile(in, c.data);
  ASSERT_EQ(Compress(std::string(c.flags) + " < " + Quote(in) + " > " + Quote(z)), 0);
  KeepSeed(c.name, ReadFile(z));
  EXPECT_EQ(DetectCompression(z), CompressionCode::Lzw);
  Bytes expected = c.data;
  if (c.writerBroken) {
    Shell("compress -d -c < " + Quote(z) + " > " + Quote(ref) + " 2>/dev/null");
    EXPECT_TRUE(ReadFile(ref) != c.data);
    Shell("gzip -dc < " + Quote(z) + " > " + Quote(ref) + " 2>/dev/null");
    expected = ReadFile(ref);
    ASSERT_TRUE(expected != c.data);
  }
  // Odd and even piece sizes, so that reads end anywhere inside a decoded string.
  for (int chunk : {4093, 65536}) {
    auto s = OpenStreamForReading(z);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->compressionCode(), CompressionCode::Lzw);
    Bytes got = ReadAll(*s, chunk);
    ASSERT_EQ(got.size(), expected.size()) << chunk;
    EXPECT_TRUE(got == expected) << chunk;
    // A sound stream closes as one. (What a broken writer made may or may not run into codes
    // that cannot be.)
    if (!c.writerBroken) EXPECT_TRUE(s->close()) << chunk;
  }
}

const Bytes Mixed1M = MixedData(1 << 20, 5);
const Bytes Text = ToBytes("the quick brown fox jumps over the lazy dog, the quick brown fox again");

INSTANTIATE_TEST_SUITE_P(
    Peer, CompressInteropTest,
    ::testing::Values(
        ZCase{"empty", {}, ""},
        ZCase{"one_byte", {'x'}, ""},
        ZCase{"small_text", Text, ""},
        ZCase{"b9_before_the_table_fills", MixedData(600, 1), "-b9"},
        ZCase{"b9_table_full", MixedData(200000, 1), "-b9", true},
        ZCase{"b10_mixed", MixedData(200000, 1), "-b10"},
        // The table fills at 12 bits, and clear codes follow once the ratio drops.
        ZCase{"b12_mixed", Mixed1M, "-b12"},
        ZCase{"b12_random", RandomData(300000, 2), "-b12"},
        ZCase{"b13_mixed", MixedData(400000, 6), "-b13"},
        // ... and at 16 bits.
        ZCase{"b16_mixed", MixedData(6 << 20, 3), "-b16"},
        ZCase{"b16_random", RandomData(2 << 20, 3), "-b16"},
        ZCase{"b16_zeros", Bytes(8 << 20, 0), "-b16"},
        // Without block mode: only a stream of bytes that never repeat reads back.
        ZCase{"noblock_no_repeats", ToBytes("abcdefghijklmnopqrstuvwxyz0123456789"), "-C"},
        ZCase{"noblock_text", Text, "-C", true},
        ZCase{"noblock_mixed", Mixed1M, "-C", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CompressInterop, TruncatedAndCorruptedFilesGiveTheBytesBeforeTheDamage) {
  CScratchDir dir;
  const Bytes data = MixedData(100000, 9);
  const std::string in = dir.path("in"), z = dir.path("in.Z"), cut = dir.path("cut.Z");
  WriteFile(in, data);
  ASSERT_EQ(Compress("-b16 < " + Quote(in) + " > " + Quote(z)), 0);
  const Bytes full = ReadFile(z);
  size_t previous = 0;
  for (size_t keep : {size_t{3}, size_t{4}, size_t{5}, size_t{100}, size_t{577}, size_t{1000},
                      full.size() / 2, full.size() - 1}) {
    WriteFile(cut, Bytes(full.begin(), full.begin() + keep));
    auto s = OpenAs(cut, CompressionCode::Lzw);
    ASSERT_TRUE(s) << keep;
    Bytes got = ReadAll(*s, 1000);
    ASSERT_LE(got.size(), data.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin())) << keep;
    EXPECT_GE(got.size(), previous) << keep;
    previous = got.size();
  }
  EXPECT_GT(previous, data.size() * 9 / 10);

  // Ones over a stretch in the middle: codes beyond the table, so decoding stops there.
  Bytes damaged = full;
  const size_t at = full.size() / 2;
  std::fill(damaged.begin() + at, damaged.begin() + at + 40, 0xFF);
  WriteFile(cut, damaged);
  KeepSeed("damaged", damaged);
  CCompressStream s;
  ASSERT_TRUE(s.open(CByteSource::Open(cut)));
  Bytes got = ReadAll(s, 4096);
  EXPECT_TRUE(s.corrupt());
  EXPECT_GT(got.size(), data.size() / 3);
  EXPECT_LT(got.size(), data.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin()));
  Bytes b(10);
  EXPECT_EQ(s.read(b.data(), 10), 0);
}

TEST(Bzip2Interop, WrittenFilesPassBzip2AndCarryTheLevel) {
  CScratchDir dir;
  const Bytes data = MixedData(3 << 20, 12);
  const std::string bz = dir.path("out.bz2"), back = dir.path("back");
  const std::pair<int, char> table[] = {{StreamOptions::DefaultLevel, '9'}, {1, '1'}, {9, '9'}, {0, '1'}};
  for (const auto& [level, digit] : table) {
    auto w = Create(bz, CompressionCode::Bzip2, level);
    ASSERT_TRUE(w) << level;
    EXPECT_EQ(w->compressionCode(), CompressionCode::Bzip2);
    for (size_t at = 0; at < data.size(); at += 100000) {
      int n = static_cast<int>(std::min<size_t>(100000, data.size() - at));
      ASSERT_EQ(w->write(data.data() + at, n), n);
    }
    ASSERT_TRUE(w->close());
    Bytes file = ReadFile(bz);
    ASSERT_GE(file.size(), 4u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), std::string("BZh") + digit) << level;
    EXPECT_EQ(Shell("bzip2 -t " + Quote(bz)), 0) << level;
    ASSERT_EQ(Shell("bzip2 -dc " + Quote(bz) + " > " + Quote(back)), 0);
    EXPECT_TRUE(ReadFile(back) == data) << level;
  }
}

TEST(Bzip2Interop, ReadsWhatBzip2WritesStreamsBackToBackAsOne) {
  CScratchDir dir;
  const Bytes a = MixedData(1500000, 13), b = MixedData(1000, 14);
  const std::string fa = dir.path("a"), fb = dir.path("b"), two = dir.path("two.BZ2");
  WriteFile(fa, a);
  WriteFile(fb, b);
  ASSERT_EQ(Shell("bzip2 -k -c " + Quote(fa) + " > " + Quote(fa + ".bz2")), 0);
  ASSERT_EQ(Shell("bzip2 -k -c -1 " + Quote(fb) + " > " + Quote(fb + ".bz2")), 0);
  ASSERT_EQ(Shell("cat " + Quote(fa + ".bz2") + " " + Quote(fb + ".bz2") + " > " + Quote(two)), 0);
  EXPECT_EQ(DetectCompression(two), CompressionCode::Bzip2);
  auto s = OpenStreamForReading(two);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->extractedName(), "two");
  EXPECT_EQ(s->uncompressedSize(), -1);
  Bytes both = a;
  both.insert(both.end(), b.begin(), b.end());
  EXPECT_TRUE(ReadAll(*s, 5000) == both);
  // As bzip2 itself reads them.
  ASSERT_EQ(Shell("bzip2 -dc " + Quote(two) + " > " + Quote(fa + ".both")), 0);
  EXPECT_TRUE(ReadFile(fa + ".both") == both);
  Bytes x(10);
  EXPECT_EQ(s->read(x.data(), 10), 0);
  // The base skip on decoded bytes.
  s = OpenAs(fa + ".bz2", CompressionCode::Bzip2);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->seek(1000000, SEEK_CUR), 1000000);
  ASSERT_EQ(s->read(x.data(), 10), 10);
  EXPECT_TRUE(std::equal(x.begin(), x.end(), a.begin() + 1000000));
  EXPECT_EQ(s->seek(600000, SEEK_CUR), -1);

  // Truncated: the library reports the damage, and keeps reporting it.
  Bytes cut = ReadFile(fa + ".bz2");
  cut.resize(cut.size() / 2);
  WriteFile(dir.path("cut.bz2"), cut);
  s = OpenStreamForReading(dir.path("cut.bz2"));
  ASSERT_TRUE(s);
  bool failed = false;
  Bytes got = ReadAll(*s, 65536, &failed);
  EXPECT_TRUE(failed);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), a.begin()));
  EXPECT_EQ(s->read(x.data(), 10), -1);
  EXPECT_FALSE(s->close());
}

// The tar writer is not this stream's business: GNU tar makes the tar, the stream compresses it,
// GNU tar unpacks the result.
TEST(Bzip2Interop, GnuTarExtractsATarBz2WrittenByTheStream) {
  CScratchDir dir;
  std::filesystem::create_directories(dir.path("src/sub"));
  WriteFile(dir.path("src/a.txt"), MixedData(70000, 15));
  WriteFile(dir.path("src/sub/b.bin"), RandomData(300000, 16));
  ASSERT_EQ(Shell("tar -C " + Quote(dir.path("src")) + " -cf " + Quote(dir.path("t.tar")) + " ."), 0);
  auto w = Create(dir.path("t.tar.bz2"), CompressionCode::Bzip2);
  ASSERT_TRUE(w);
  Bytes tar = ReadFile(dir.path("t.tar"));
  ASSERT_EQ(w->write(tar.data(), int(tar.size())), int(tar.size()));
  ASSERT_TRUE(w->close());
  std::filesystem::create_directories(dir.path("out"));
  ASSERT_EQ(Shell("tar -C " + Quote(dir.path("out")) + " -xjf " + Quote(dir.path("t.tar.bz2"))), 0);
  EXPECT_TRUE(ReadFile(dir.path("out/a.txt")) == ReadFile(dir.path("src/a.txt")));
  EXPECT_TRUE(ReadFile(dir.path("out/sub/b.bin")) == ReadFile(dir.path("src/sub/b.bin")));
}

TEST(GzipInterop, GzipAcceptsWhatTheStreamWritesAndItsHeadersAreRead) {
  CScratchDir dir;
  const Bytes data = MixedData(500000, 17);
  const std::string gz = dir.path("w.gz"), back = dir.path("back");
  for (int level : {StreamOptions::DefaultLevel, 1, 9}) {
    auto w = Create(gz, CompressionCode::Gzip, level);
    ASSERT_TRUE(w);
    ASSERT_EQ(w->write(data.data(), int(data.size())), int(data.size()));
    ASSERT_TRUE(w->close());
    EXPECT_EQ(Shell("gzip -t " + Quote(gz)), 0) << level;
    ASSERT_EQ(Shell("gzip -dc " + Quote(gz) + " > " + Quote(back)), 0);
    EXPECT_TRUE(ReadFile(back) == data) << level;
  }
  // gzip -N records the name and time; kelpa reads them back.
  const std::string named = dir.path("report.txt");
  WriteFile(named, data);
  ASSERT_EQ(Shell("touch -d @1500000000 " + Quote(named)), 0);
  ASSERT_EQ(Shell("gzip -N -c " + Quote(named) + " > " + Quote(dir.path("renamed.gz"))), 0);
  auto r = OpenStreamForReading(dir.path("renamed.gz"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->extractedName(), "report.txt");
  EXPECT_EQ(r->storedTime(), 1500000000);
  EXPECT_EQ(r->uncompressedSize(), int64_t(data.size()));
  EXPECT_TRUE(ReadAll(*r) == data);
}

}  // namespace
