// The factory, detection and the behaviour every stream shares.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "engine/streams/stream.h"
#include "platform/platform.h"
#include "tests/engine/streams/thread_count.h"
#include "tests/support/memory_file.h"
#include "tests/support/stream_files.h"

using namespace streams_test;

namespace {

struct DetectCase {
  const char* what;
  Bytes head;
  std::optional<CompressionCode> expected;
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
        DetectCase{"gzip", {0x1F, 0x8B, 8, 0}, CompressionCode::Gzip},
        DetectCase{"compress", {0x1F, 0x9D, 0x90}, CompressionCode::Lzw},
        DetectCase{"1F then other", {0x1F, 0x00, 0x8B}, CompressionCode::None},
        DetectCase{"1F alone", {0x1F}, CompressionCode::None},
        // A package's compression is its payload's: a lead with nothing behind it has none, and
        // no stream opens on it.
        DetectCase{"rpm lead alone", {0xED, 0xAB, 0xEE, 0xDB, 3, 0}, std::nullopt},
        DetectCase{"bzip2 9", Concat({'B', 'Z', 'h', '9'}, BzipBlock), CompressionCode::Bzip2},
        // The block-size digit is not looked at.
        DetectCase{"bzip2 any digit", Concat({'B', 'Z', 'h', 'x'}, BzipBlock), CompressionCode::Bzip2},
        DetectCase{"bzip2 no block magic", {'B', 'Z', 'h', '9', 0x31, 0x41, 0x59, 0x26, 0x53, 0},
                   CompressionCode::None},
        DetectCase{"BZh only", {'B', 'Z', 'h', '9'}, CompressionCode::None},
        DetectCase{"tar text", ToBytes("hello.txt"), CompressionCode::None},
        DetectCase{"empty", {}, CompressionCode::None}),
    CaseName());

TEST(DetectCompression, MissingFileHasNone) {
  CScratchDir dir;
  EXPECT_EQ(DetectCompression(dir.path("missing")), std::nullopt);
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
  EXPECT_EQ(s.seek(100, SEEK_END), -1);    // no length known
  EXPECT_EQ(s.seek(0, SEEK_CUR), 0);
  EXPECT_EQ(s.seek(-5, SEEK_CUR), -1);     // before the start
  EXPECT_EQ(s.position, 0u);
  EXPECT_EQ(s.seek(40000, SEEK_CUR), 40000);   // more than one scratch buffer
  EXPECT_EQ(s.position, 40000u);
  Bytes next(1);
  ASSERT_EQ(s.read(next.data(), 1), 1);
  EXPECT_EQ(next[0], MixedData(43000)[40000]);
  // Back is refused, and nothing moves.
  EXPECT_EQ(s.seek(100, SEEK_SET), -1);
  EXPECT_EQ(s.CStream::position(), 40001);
  EXPECT_EQ(s.seek(40101, SEEK_SET), 40101);
  // 2899 bytes left: the skip consumes them and fails.
  EXPECT_EQ(s.seek(5000, SEEK_CUR), -1);
  EXPECT_EQ(s.position, 43000u);
  EXPECT_EQ(s.CStream::position(), 43000);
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
  // A level is no reason for the plain stream to fail.
  for (int level : {StreamOptions::DefaultLevel, 9}) {
    auto w = Create(path, CompressionCode::None, level);
    ASSERT_TRUE(w) << level;
    EXPECT_EQ(w->compressionCode(), CompressionCode::None);
    EXPECT_EQ(w->pathName(), path);
    EXPECT_EQ(w->write(data.data(), static_cast<int>(data.size())), static_cast<int>(data.size()));
    EXPECT_TRUE(w->close());
    EXPECT_TRUE(w->close());   // a second close does nothing
    EXPECT_EQ(ReadFile(path), data);
  }
  auto r = OpenStreamForReading(path);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->compressionCode(), CompressionCode::None);
  EXPECT_EQ(r->uncompressedSize(), -1);
  EXPECT_EQ(r->storedTime(), -1);
  EXPECT_EQ(r->seek(1000, SEEK_SET), 1000);
  EXPECT_EQ(r->seek(-500, SEEK_CUR), 500);
  Bytes got(10);
  ASSERT_EQ(r->read(got.data(), 10), 10);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin() + 500));
  EXPECT_EQ(r->seek(-10, SEEK_END), 69990);
  EXPECT_EQ(r->read(got.data(), 10), 10);
  EXPECT_EQ(r->read(got.data(), 10), 0);
}

TEST(CreateStream, RefusesWhatItCannotOpen) {
  CScratchDir dir;
  const std::string path = dir.path("x");
  // Codes that name no compression, and the kinds that are read only, make no stream and leave
  // no file behind.
  for (int code : {9, -2, 100}) {
    EXPECT_FALSE(Create(path, static_cast<CompressionCode>(code))) << code;
  }
  for (CompressionCode c : {CompressionCode::Lzw, CompressionCode::Lzma, CompressionCode::Lzip, CompressionCode::Lz4}) {
    EXPECT_FALSE(Create(path, c)) << static_cast<int>(c);
    EXPECT_FALSE(CanWriteCompression(c)) << static_cast<int>(c);
  }
  for (CompressionCode c : {CompressionCode::None, CompressionCode::Gzip, CompressionCode::Bzip2, CompressionCode::Xz,
                            CompressionCode::Zstd}) {
    EXPECT_TRUE(CanWriteCompression(c)) << static_cast<int>(c);
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  // Reading a missing file, detected or not.
  EXPECT_FALSE(OpenStreamForReading(path));
  for (CompressionCode c : {CompressionCode::None, CompressionCode::Gzip, CompressionCode::Lzw,
                            CompressionCode::Bzip2, CompressionCode::Xz, CompressionCode::Lzma,
                            CompressionCode::Lzip, CompressionCode::Zstd, CompressionCode::Lz4}) {
    EXPECT_FALSE(OpenAs(path, c)) << static_cast<int>(c);
  }
  // A folder that does not exist cannot hold the archive.
  EXPECT_FALSE(Create(dir.path("no/such/dir/a.tar"), CompressionCode::None));
  EXPECT_FALSE(Create(dir.path("no/such/dir/a.tgz"), CompressionCode::Gzip));
  // A level zlib does not know makes no stream.
  EXPECT_FALSE(Create(dir.path("level.tgz"), CompressionCode::Gzip, 10));
}

TEST(CreateStream, CompressCannotWrite) {
  CScratchDir dir;
  EXPECT_FALSE(Create(dir.path("a.Z"), CompressionCode::Lzw));
  EXPECT_FALSE(std::filesystem::exists(dir.path("a.Z")));
}

#ifndef _WIN32
// A disk that takes nothing fails the write that meets it or, where the library still holds the
// data (xz and zstd buffer a whole block or job), the close; and every worker is joined either way.
TEST(CreateStream, AFullDiskIsReportedByWriteOrCloseOnEveryThreadCount) {
  struct Case {
    CompressionCode kind;
    int level;
    size_t size;
    bool writeFails;  // the data fills more than the workers hold in flight
  } cases[] = {
      {CompressionCode::None, StreamOptions::DefaultLevel, 1 << 20, true},
      {CompressionCode::Gzip, StreamOptions::DefaultLevel, 4 << 20, true},
      {CompressionCode::Bzip2, 1, 3 << 20, true},
      {CompressionCode::Xz, 0, 1 << 20, false},
      {CompressionCode::Zstd, 1, 1 << 20, false},
  };
  // A runtime that starts a helper thread of its own with the process's first thread (the
  // thread sanitizer does) has done so before anything is counted.
  std::thread([] {}).join();
  for (const Case& c : cases) {
    for (int threads : {1, 4}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(c.kind)) + " on " + std::to_string(threads));
      const int before = ThreadCount();
      auto w = CreateStream("/dev/full", StreamOptions{c.kind, c.level, threads});
      ASSERT_TRUE(w) << static_cast<int>(c.kind);
      const Bytes content = MixedData(c.size, 9);
      bool accepted = true;
      for (size_t at = 0; accepted && at < content.size(); at += 65536) {
        accepted = w->write(content.data() + at, 65536) == 65536;
      }
      if (c.writeFails) EXPECT_FALSE(accepted) << static_cast<int>(c.kind) << " on " << threads;
      EXPECT_FALSE(w->close()) << static_cast<int>(c.kind) << " on " << threads;
      ExpectThreadsBackTo(before);
    }
  }
}
#endif

}  // namespace
