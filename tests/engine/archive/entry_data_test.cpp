// Single compressed files, skipping and CEntryReader: how an entry's data is read or passed over.
#include <gtest/gtest.h>

#include "tests/support/fixtures.h"
#include "tests/support/reader_test_support.h"

using namespace fixture;

TEST(SingleFileReader, OneEntryNamedAsTheStreamSays) {
  MemoryArchive m(TypeGzip, "decompressed content");
  m.file->setStored("report.txt", 20, 1600000000);
  CEntryHeader h;
  ASSERT_TRUE(m.archive.readHeader(h));
  EXPECT_EQ(h.name, "report.txt");
  EXPECT_EQ(h.size, 20u);
  ASSERT_TRUE(h.mtime.has_value());
  EXPECT_EQ(h.mtime->seconds, 1600000000);
  EXPECT_EQ(h.dataAlign, 1);
  EXPECT_EQ(h.mode, 0666u);
  EXPECT_EQ(h.kind, EntryKind::regular);
  EXPECT_EQ(h.userName, "") << "only a tar header carries owner names";
  EXPECT_FALSE(m.archive.readHeader(h));
  EXPECT_EQ(m.archive.entryCount(), 1);
}

// The recorded size of a gzip file is its last member's, modulo 4 GiB: the data is the whole
// stream whatever it says, and none recorded is no size. A stored time of 0 is gzip's "none".
TEST(SingleFileReader, DataIsTheWholeStream) {
  for (int32_t recorded : {3, -1}) {
    MemoryArchive m(TypeGzip, "ten bytes!");
    m.file->setStored("", recorded, 0);
    std::vector<ReadEntry> entries = ReadAll(m.archive);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].header.sizeRecorded, recorded >= 0);
    if (recorded >= 0) {
      EXPECT_EQ(entries[0].header.size, static_cast<uint64_t>(recorded));
    }
    EXPECT_FALSE(entries[0].header.mtime.has_value());
    EXPECT_EQ(entries[0].data, "ten bytes!");
  }
}

TEST(SkipData, SkipsSizeRoundedToTheKindsAlignment) {
  struct {
    int32_t type;
    std::string bytes;
    size_t next;  // where the next header starts
  } cases[] = {
      {TypeTar, TarEntry("one", "1") + TarEntry("next", ""), 1024},
      {TypeCpio, CpioEntry("five", "12345") + CpioTrailer(), 124},
      {TypeAr, ArSignature + ArMember("three/", "123") + ArMember("next/", ""), 8 + 60 + 4},
      {TypeTar, TarEntry("big", std::string(100000, 'b')) + TarEntry("next", ""), 512 + 100352},
  };
  for (const auto& c : cases) {
    MemoryArchive m(c.type, c.bytes);
    CEntryHeader h;
    ASSERT_TRUE(m.archive.readHeader(h));
    EXPECT_TRUE(m.archive.skipData());
    EXPECT_EQ(m.file->position, c.next) << c.type;
  }
}

TEST(SkipData, EmptyOrUnsizedDataDoesNotTouchTheStream) {
  MemoryArchive tar(TypeTar, TarEntry("empty", "") + ZeroBlocks());
  CEntryHeader h;
  ASSERT_TRUE(tar.archive.readHeader(h));
  EXPECT_TRUE(tar.archive.skipData());
  EXPECT_EQ(tar.file->seeks, 0);

  MemoryArchive gz(TypeGzip, "data");
  gz.file->setStored("", -1, 0);
  ASSERT_TRUE(gz.archive.readHeader(h));
  EXPECT_TRUE(gz.archive.skipData());
  EXPECT_EQ(gz.file->seeks, 0);
}

// The content ends before the data does; a stream that skips by reading (the compressed kinds)
// says so.
TEST(SkipData, ReportsAStreamThatCannotSkip) {
  for (size_t size : {1u, 100000u}) {
    TarFields f;
    f.name = "cut";
    f.size = static_cast<uint32_t>(size);
    MemoryArchive m(TypeTar, TarHeader(f) + "x");
    CEntryHeader h;
    ASSERT_TRUE(m.archive.readHeader(h));
    EXPECT_FALSE(m.archive.skipData()) << size;
  }
}

TEST(EntryReader, NeverReadsPastItsEntryAndFinishSkipsTheRest) {
  MemoryArchive m(TypeTar, TarEntry("a", std::string(700, 'a')) + TarEntry("b", "bb") + ZeroBlocks());
  CEntryHeader h;
  ASSERT_TRUE(m.archive.readHeader(h));
  {
    CEntryReader reader;
    reader.init(m.archive);
    char buffer[1000];
    EXPECT_EQ(reader.read(buffer, 600), 600);
    EXPECT_EQ(reader.read(buffer, 600), 100);
    EXPECT_EQ(reader.read(buffer, 600), 0);
    EXPECT_TRUE(reader.finish());
    EXPECT_EQ(m.file->position, 1536u);
    EXPECT_EQ(reader.read(buffer, 10), 0);  // finished: the stream is let go
  }
  ASSERT_TRUE(m.archive.readHeader(h));
  EXPECT_EQ(h.name, "b");
  {
    CEntryReader reader;  // destroyed unfinished: skips what is left
    reader.init(m.archive);
    char c;
    EXPECT_EQ(reader.read(&c, 1), 1);
  }
  EXPECT_FALSE(m.archive.readHeader(h));  // at the zero block
  EXPECT_EQ(m.file->position, 3072u);  // 1536 + 1024, then one zero block
}

TEST(EntryReader, FinishReportsAFailedSkip) {
  TarFields f;
  f.name = "cut";
  f.size = 10;
  MemoryArchive m(TypeTar, TarHeader(f) + "abc");
  CEntryHeader h;
  ASSERT_TRUE(m.archive.readHeader(h));
  CEntryReader reader;
  reader.init(m.archive);
  char c;
  EXPECT_EQ(reader.read(&c, 1), 1);
  EXPECT_FALSE(reader.finish());
}
