// Detecting an archive on one open: the container behind the compression, damage, and pipes.
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "engine/archive/archive.h"
#include "engine/common/kelpa_exception.h"
#include "engine/common/type_codes.h"
#include "tests/support/fixtures.h"
#include "engine/streams/stream.h"
#include "engine/archive/detect_archive.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/stream_files.h"
#include "tests/support/text_files.h"

using namespace fixture;

namespace {

void WriteGzip(const std::string& path, const std::string& bytes) {
  gzFile gz = gzopen(path.c_str(), "wb");
  ASSERT_NE(gz, nullptr);
  ASSERT_EQ(gzwrite(gz, bytes.data(), static_cast<unsigned>(bytes.size())), static_cast<int>(bytes.size()));
  gzclose(gz);
}

}  // namespace

// The detected pair as a type code, the shortest way to write it down; -1 for none.
int32_t Detected(const std::string& path) {
  std::optional<ArchiveFormat> format = DetectArchiveType(path);
  return format ? TypeOf(*format) : -1;
}

TEST(DetectArchiveType, ContainerFromTheDecompressedBytes) {
  CScratchDir dir;
  std::string tar = TarEntry("a", "x") + ZeroBlocks();
  std::string cpio = CpioEntry("a", "x") + CpioTrailer();
  CpioFields crc;
  crc.magic = "070702";
  std::string ar = ArSignature + ArMember("a/", "x");
  struct {
    const char* name;
    std::string bytes;
    int32_t plain, gzip;
  } cases[] = {
      {"tar", tar, TypeTar, TypeTarGzip},
      {"cpio", cpio, TypeCpio, TypeCpioGzip},
      {"cpio-crc", CpioEntry("a", "x", crc), TypeCpio, TypeCpioGzip},
      {"ar", ar, TypeAr, TypeArGzip},
      {"bout", "!<bout>\n" + ArMember("a/", "x"), TypeAr, TypeArGzip},
      // an empty tar: a zero checksum field against the zero block's sum of 256
      {"empty-tar", ZeroBlocks(), TypeRaw, TypeGzip},
      {"short-tar", TarEntry("a", "").substr(0, 511), TypeRaw, TypeGzip},
      {"old-cpio", "070707" + std::string(200, '0'), TypeRaw, TypeGzip},
      {"short-cpio", cpio.substr(0, 109), TypeRaw, TypeGzip},
      {"ar-signature-only", ArSignature, TypeRaw, TypeGzip},
      {"ar-bad-terminator", ArSignature + ArHeader("a/", 0, "644", "`\r"), TypeRaw, TypeGzip},
      {"text", "plain text, no container\n", TypeRaw, TypeGzip},
      {"nothing", "", TypeRaw, TypeGzip},
  };
  for (const auto& c : cases) {
    std::string plain = dir / c.name;
    std::string gzip = plain + ".gz";
    WriteFile(plain, c.bytes);
    WriteGzip(gzip, c.bytes);
    EXPECT_EQ(Detected(plain), c.plain) << c.name;
    EXPECT_EQ(Detected(gzip), c.gzip) << c.name;
  }
  EXPECT_EQ(Detected(dir / "missing"), -1);
}

// A small gzip file is checked whole at its first read: one with a wrong CRC is damage, as it
// is in a larger file, rather than a single compressed file that extracts as nothing or a file
// that is no archive.
TEST(DetectArchiveType, DamagedGzipIsDamage) {
  CScratchDir dir;
  std::string path = dir / "bad.tgz";
  WriteGzip(path, TarEntry("a", std::string(5000, 'a')) + ZeroBlocks());
  std::string bytes = ReadFile(path);
  bytes[bytes.size() - 8] ^= 0x55;  // the CRC-32 in the trailer
  WriteFile(path, bytes);
  EXPECT_EQ(Detected(path), -1);
  CArchive archive;
  try {
    archive.openForReading(path);
    ADD_FAILURE() << "a damaged small .tgz opened";
  } catch (const CKelpaException& e) {
    EXPECT_EQ(e.code, ErrFileRead);
    EXPECT_EQ(e.message, std::string(msg::DamagedDataPrefix) + path + "]");
  }
}

namespace {

// Names of every entry of an archive open for reading, its data skipped.
std::vector<std::string> SkippedNames(CArchive& archive) {
  std::vector<std::string> names;
  CEntryHeader entry;
  while (archive.readHeader(entry)) {
    names.push_back(entry.name);
    EXPECT_TRUE(archive.skipData()) << entry.name;
  }
  return names;
}

}  // namespace

// Through a pipe, nothing that detection looked at is lost to the entries: every member of a
// tar whose first 12 KiB the bids could have taken, of one of 10 KiB, of a cpio and an ar, plain
// and compressed, as the file itself gives them.
TEST(DetectArchiveType, APipeGivesEveryEntryTheFileGives) {
  CScratchDir dir;
  std::string sixteen;
  for (int i = 0; i < 16; ++i) sixteen += TarEntry("m" + std::to_string(i), std::string(100 + i, 'x'));
  sixteen += ZeroBlocks();
  const std::string small = TarEntry("a", std::string(9000, 'a')) + ZeroBlocks();
  std::string cpio, ar = ArSignature;
  for (int i = 0; i < 5; ++i) {
    cpio += CpioEntry("c" + std::to_string(i), std::string(3000, 'c'));
    ar += ArMember("r" + std::to_string(i) + "/", std::string(3001, 'r'));
  }
  cpio += CpioTrailer();
  const struct {
    const char* name;
    std::string bytes;
    size_t entries;
  } cases[] = {{"sixteen", sixteen, 16}, {"small", small, 1}, {"cpio", cpio, 5}, {"ar", ar, 5}};
  for (const auto& c : cases) {
    for (bool gzip : {false, true}) {
      const std::string path = dir / (std::string(c.name) + (gzip ? ".gz" : ""));
      if (gzip) {
        WriteGzip(path, c.bytes);
      } else {
        WriteFile(path, c.bytes);
      }
      CArchive fromFile;
      ASSERT_TRUE(fromFile.openForReading(path)) << path;
      const std::vector<std::string> expected = SkippedNames(fromFile);
      EXPECT_EQ(expected.size(), c.entries) << path;

      const std::string bytes = ReadFile(path);
      streams_test::CPipeFeeder pipe(streams_test::Bytes(bytes.begin(), bytes.end()), 700);
      CArchive fromPipe;
      ASSERT_TRUE(fromPipe.openForReading(pipe.source(path))) << path;
      EXPECT_EQ(fromPipe.archiveFormat(), fromFile.archiveFormat()) << path;
      EXPECT_EQ(SkippedNames(fromPipe), expected) << path;
      EXPECT_TRUE(fromPipe.close()) << path;
    }
  }
}
