// The factory, detection and the behaviour every stream shares.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/streams/stream.h"
#include "platform/platform.h"
#include "tests/support/memory_file.h"
#include "tests/support/stream_files.h"

using namespace streams_test;

namespace {

struct DetectCase {
  const char* what;
  Bytes head;
  int32_t expected;
};

class DetectCompressionTest : public ::testing::TestWithParam<DetectCase> {};

TEST_P(DetectCompressionTest, ClassifiesTheFirstBytes) {
  CScratchDir dir;
  WriteFile(dir.path("f"), GetParam().head);
  EXPECT_EQ(DetectCompression(dir.path("f")), GetParam().expected);
}

const Bytes BzipBlock = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DetectCompressionTest,
    ::testing::Values(
        DetectCase{"gzip", {0x1F, 0x8B, 8, 0}, CompressionGzip},
        DetectCase{"compress", {0x1F, 0x9D, 0x90}, CompressionLzw},
        DetectCase{"1F then other", {0x1F, 0x00, 0x8B}, CompressionNone},
        DetectCase{"1F alone", {0x1F}, CompressionNone},
        DetectCase{"rpm lead", {0xED, 0xAB, 0xEE, 0xDB, 3, 0}, CompressionGzip},
        DetectCase{"bzip2 9", Concat({'B', 'Z', 'h', '9'}, BzipBlock), CompressionBzip2},
        // The block-size digit is not looked at.
        DetectCase{"bzip2 any digit", Concat({'B', 'Z', 'h', 'x'}, BzipBlock), CompressionBzip2},
        DetectCase{"bzip2 no block magic", {'B', 'Z', 'h', '9', 0x31, 0x41, 0x59, 0x26, 0x53, 0},
                   CompressionNone},
        DetectCase{"BZh only", {'B', 'Z', 'h', '9'}, CompressionNone},
        DetectCase{"tar text", ToBytes("hello.txt"), CompressionNone},
        DetectCase{"empty", {}, CompressionNone}),
    CaseName());

TEST(DetectCompression, MissingFileIsMinusOne) {
  CScratchDir dir;
  EXPECT_EQ(DetectCompression(dir.path("missing")), -1);
}

// The base operations, over bytes in memory.
struct CMemoryStream : CMemoryFile {
  explicit CMemoryStream(const Bytes& content, std::string path = "mem")
      : CMemoryFile(std::string(content.begin(), content.end()), std::move(path)) {
    baseSeek = true;
  }
};

TEST(BaseSeek, SkipsForwardOnlyByReading) {
  CMemoryStream s(MixedData(3000 + 40000));
  EXPECT_EQ(s.seek(100, SEEK_SET), -1);
  EXPECT_EQ(s.seek(100, SEEK_END), -1);
  EXPECT_EQ(s.seek(0, SEEK_CUR), 0);
  EXPECT_EQ(s.seek(-5, SEEK_CUR), 0);
  EXPECT_EQ(s.position, 0u);
  EXPECT_EQ(s.seek(40000, SEEK_CUR), 0);   // more than one scratch buffer
  EXPECT_EQ(s.position, 40000u);
  Bytes next(1);
  ASSERT_EQ(s.read(next.data(), 1), 1);
  EXPECT_EQ(next[0], MixedData(43000)[40000]);
  // 2999 bytes left: the skip consumes them and fails.
  EXPECT_EQ(s.seek(5000, SEEK_CUR), -1);
  EXPECT_EQ(s.position, 43000u);
}

TEST(ExtractedName, BaseAndSuffixRules) {
  CMemoryStream s({}, "dir\\notes");
  EXPECT_EQ(s.extractedName(), "dir\\notes_extracted");
  const std::tuple<const char*, const char*, const char*> table[] = {
      {"x.gz", ".gz", "x"},
      {"dir\\archive.GZ", ".gz", "archive"},
      {"a/b\\c/data.tar.gz", ".gz", "data.tar"},
      {"archive", ".gz", "archive_extracted"},
      {".gz", ".gz", ".gz_extracted"},
      {"dir/.gz", ".gz", ".gz_extracted"},
      {"gz", ".gz", "gz_extracted"},
      {"report.txt.BZ2", ".bz2", "report.txt"},
      {"archive.bz2", ".bz2", "archive"},
      {"data.Z", ".z", "data"},
      {".z", ".z", ".z_extracted"},
      {"C:\\tmp\\x.tgz", ".gz", "x.tgz_extracted"},
  };
  for (const auto& [path, suffix, expected] : table) {
    CMemoryStream t({}, path);
    EXPECT_EQ(t.suffixName(suffix), expected) << path;
  }
  CMemoryStream named({}, "other.gz");
  named.setStored("report.txt", -1, 0);
  EXPECT_EQ(named.suffixName(".gz"), "report.txt");
  EXPECT_EQ(named.extractedName(), "report.txt");
}

// In code page 932 a trail byte may be 0x5C, the '\' of a path: the base name must keep the
// character whole. Runs as streams_test_cp932 on the Windows build; elsewhere there are no
// double-byte characters.
TEST(ExtractedName, DoubleByteNames) {
  if (!platform::IsLeadByte(0x95)) GTEST_SKIP() << "not a double-byte code page";
  const std::pair<const char*, const char*> table[] = {
      {"dir\\\x95\x5C.gz", "\x95\x5C"},             // the trail byte is no separator
      {"\x95\x5C\\x.gz", "x"},                        // the separator after it is one
      {"\x83\x5C\x83\x5C.GZ", "\x83\x5C\x83\x5C"},
      {"dir\\\x95\x5C", "\x95\x5C_extracted"},
  };
  for (const auto& [path, expected] : table) {
    CMemoryStream t({}, path);
    EXPECT_EQ(t.suffixName(".gz"), expected) << path;
  }
}

TEST(CreateStream, PlainWritesAndReads) {
  CScratchDir dir;
  const std::string path = dir.path("a.tar");
  Bytes data = MixedData(70000);
  for (int32_t type : {CompressionDetect, CompressionNone}) {
    // A level digit is no reason for the plain stream to fail.
    for (const char* mode : {"wb", "wb9"}) {
      auto w = CreateStream(path, mode, type);
      ASSERT_TRUE(w) << type << mode;
      EXPECT_EQ(w->compressionCode(), CompressionNone);
      EXPECT_EQ(w->pathName(), path);
      EXPECT_EQ(w->write(data.data(), static_cast<int>(data.size())), static_cast<int>(data.size()));
      EXPECT_TRUE(w->close());
      EXPECT_TRUE(w->close());   // a second close does nothing
      EXPECT_EQ(ReadFile(path), data);
    }
  }
  auto r = CreateStream(path, "rb", CompressionDetect);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->compressionCode(), CompressionNone);
  EXPECT_EQ(r->uncompressedSize(), -1);
  EXPECT_EQ(r->storedTime(), 0);
  EXPECT_EQ(r->seek(1000, SEEK_SET), 0);
  EXPECT_EQ(r->seek(-500, SEEK_CUR), 0);
  Bytes got(10);
  ASSERT_EQ(r->read(got.data(), 10), 10);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin() + 500));
  EXPECT_EQ(r->seek(-10, SEEK_END), 0);
  EXPECT_EQ(r->read(got.data(), 10), 10);
  EXPECT_EQ(r->read(got.data(), 10), 0);
}

TEST(CreateStream, RefusesWhatItCannotOpen) {
  CScratchDir dir;
  const std::string path = dir.path("x");
  // Invalid codes make no stream and leave no file behind.
  for (int32_t type : {4, 8, -2, 100}) {
    EXPECT_FALSE(CreateStream(path, "wb", type)) << type;
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  // Reading a missing file, whatever the type.
  for (int32_t type : {CompressionDetect, CompressionNone, CompressionGzip, CompressionLzw, CompressionBzip2}) {
    EXPECT_FALSE(CreateStream(path, "rb", type)) << type;
  }
  // A folder that does not exist cannot hold the archive.
  EXPECT_FALSE(CreateStream(dir.path("no/such/dir/a.tar"), "wb", CompressionNone));
  EXPECT_FALSE(CreateStream(dir.path("no/such/dir/a.tgz"), "wb", CompressionGzip));
}

TEST(CreateStream, CompressCannotWrite) {
  CScratchDir dir;
  for (int32_t type : {CompressionLzw}) {
    EXPECT_FALSE(CreateStream(dir.path("a.Z"), "wb", type)) << type;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path("a.Z")));
}

}  // namespace
