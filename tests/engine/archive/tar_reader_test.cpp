// The tar reader: every header field, long names, the end of the archive, and damage.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/archive/tar_layout.h"
#include "tests/support/fixtures.h"
#include "tests/support/reader_test_support.h"
#include "tests/support/spaced_file.h"

using namespace fixture;

TEST(TarReader, ReadsEveryFieldOfAGnuHeader) {
  TarFields f;
  f.name = "dir/a.txt";
  f.mode = 0100640;
  f.uid = 1234;
  f.gid = 567;
  f.mtime = 01234567012;
  f.typeFlag = '2';
  f.linkName = "target";
  f.magic = std::string("ustar  \0", 8);
  std::string first = TarEntry(f, "hello");
  MemoryArchive m(TypeTar, first + TarEntry("b", "") + ZeroBlocks());
  std::vector<ReadEntry> entries = ReadAll(m.archive);
  ASSERT_EQ(entries.size(), 2u);
  const CEntryHeader& a = entries[0].header;
  EXPECT_EQ(a.name, "dir/a.txt");
  EXPECT_EQ(a.size, 5u);
  EXPECT_EQ(entries[0].data, "hello");
  EXPECT_EQ(a.dataAlign, 512);
  ExpectOwnerModeTime(a, 0100640, 1234, 567, 01234567012);
  EXPECT_EQ(a.kind, EntryKind::symbolicLink);
  EXPECT_EQ(a.linkTarget, "target");
  EXPECT_EQ(a.userName, "user");
  EXPECT_EQ(a.groupName, "group");
  EXPECT_FALSE(a.atime.has_value()) << "a GNU header with empty time fields records none";
  EXPECT_FALSE(a.ctime.has_value());
  EXPECT_FALSE(a.dataChecksum.has_value());
  EXPECT_EQ(entries[1].header.name, "b");
  EXPECT_EQ(entries[1].header.size, 0u);
  EXPECT_EQ(m.archive.entryCount(), 2);
  EXPECT_EQ(m.archive.current().name, "b");
}

// A POSIX header (magic "ustar", NUL, "00") keeps the name's folders in its prefix; a GNU header
// ("ustar  ", NUL) keeps its access and change times in those bytes.
TEST(TarReader, UstarPrefixJoinsTheNameAndGnuHeadersKeepTheirTimes) {
  TarFields f;
  f.name = "x";
  std::string posix = TarHeader(f);
  Put(posix, 345, "0777");
  Seal(posix);
  f.magic = std::string("ustar  \0", 8);
  std::string gnu = TarHeader(f);
  Put(gnu, 345, "0777");
  Seal(gnu);
  MemoryArchive m(TypeTar, posix + gnu);
  CEntryHeader h;
  ASSERT_TRUE(m.archive.readHeader(h));
  EXPECT_EQ(h.name, "0777/x");
  EXPECT_FALSE(h.atime.has_value());
  ASSERT_TRUE(m.archive.readHeader(h));
  EXPECT_EQ(h.name, "x");
  ASSERT_TRUE(h.atime.has_value());
  EXPECT_EQ(h.atime->seconds, 0777);
}

TEST(TarReader, NameOfExactlyOneHundredBytesWithoutNul) {
  std::string name(100, 'n');
  MemoryArchive m(TypeTar, TarEntry(name, "") + ZeroBlocks());
  EXPECT_EQ(Names(m.archive), std::vector<std::string>{name});
}

// Numbers are read inside their field only: a field that fills its width with digits does not
// run into the next one.
TEST(TarReader, NumbersEndWithTheirField) {
  TarFields f;
  f.name = "x";
  std::string block = TarHeader(f);
  Put(block, 124, "000000000005");   // twelve digits, no terminator, mtime digits follow
  Put(block, 108, "00001750");       // uid: eight digits, gid digits follow
  Seal(block);
  Put(block, 148, Octal(std::strtoul(block.substr(148, 6).c_str(), nullptr, 8), 8));  // no NUL; typeflag '0' follows
  MemoryArchive m(TypeTar, block + std::string(512, 'd'));
  CEntryHeader h;
  ASSERT_TRUE(m.archive.readHeader(h));
  EXPECT_EQ(h.size, 5u);
  EXPECT_EQ(h.uid, 01750u);
}

TEST(TarReader, EndsAtTheFirstZeroBlockOrAtTheEndOfTheFile) {
  EXPECT_EQ(Walk(TypeTar, TarEntry("a", "1") + ZeroBlocks(1) + "garbage after the end").names,
            std::vector<std::string>{"a"});
  WalkResult noEndBlocks = Walk(TypeTar, TarEntry("a", "1") + TarEntry("b", "22"));
  EXPECT_EQ(noEndBlocks.code, 0);
  EXPECT_EQ(noEndBlocks.names, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Walk(TypeTar, "").names.size(), 0u);
}

TEST(TarReader, LongNameRecordNamesTheNextEntry) {
  for (size_t length : {100u, 511u, 512u, 3000u, 65536u}) {
    std::string name(length, 'q');
    name[0] = 'd';
    TarFields f;
    f.name = name.substr(0, 99);
    MemoryArchive m(TypeTar, LongNameRecord(name) + TarEntry(f, "abc") + TarEntry("next", "") + ZeroBlocks());
    std::vector<ReadEntry> entries = ReadAll(m.archive);
    ASSERT_EQ(entries.size(), 2u) << length;
    EXPECT_EQ(entries[0].header.name, name) << length;
    EXPECT_EQ(entries[0].header.size, 3u);
    EXPECT_EQ(entries[0].data, "abc");
    EXPECT_EQ(entries[0].header.kind, EntryKind::regular);
    EXPECT_EQ(entries[1].header.name, "next");
    EXPECT_EQ(m.archive.entryCount(), 2);
  }
}

// NULs may pad a long name; a NUL with more name after it is a damaged header.
TEST(TarReader, LongNameEndsAtANulThatOnlyNulsFollow) {
  std::string padded = LongNameRecord(std::string("short\0\0", 7));
  EXPECT_EQ(Walk(TypeTar, padded + TarEntry("x", "") + ZeroBlocks()).names, std::vector<std::string>{"short"});
  WalkResult inner = Walk(TypeTar, LongNameRecord(std::string("short\0rest", 10)) + TarEntry("x", "") + ZeroBlocks());
  EXPECT_EQ(inner.code, ErrHeaderRead);
  EXPECT_TRUE(inner.names.empty());
}

TEST(TarReader, LongNameRecordAtTheEndEndsTheArchive) {
  WalkResult r = Walk(TypeTar, TarEntry("a", "") + LongNameRecord(std::string(200, 'l')));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.names, std::vector<std::string>{"a"});
  r = Walk(TypeTar, LongNameRecord(std::string(200, 'l')) + ZeroBlocks());
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(r.names.empty());
}

std::string WithSize(const std::string& name, const std::string& sizeField) {
  TarFields f;
  f.name = name;
  std::string block = TarHeader(f);
  Put(block, 124, sizeField);
  Seal(block);
  return block;
}

TEST(TarReader, DamagedInputsGiveTheirCodesAndMessages) {
  std::string good = TarEntry("a", "x");
  std::string badSum = TarEntry("b", "");
  badSum[0] = 'c';
  std::string longName = LongNameRecord(std::string(300, 'l'));
  TarFields hugeName;
  hugeName.name = "././@LongLink";
  hugeName.typeFlag = 'L';
  hugeName.size = 65537;
  ExpectDamaged(TypeTar, {
      {"header cut short", good + std::string(300, 'x'), ErrHeaderRead, "can't read tar header"},
      {"bad checksum", good + badSum, ErrHeaderChecksum, "tar header checksum error."},
      {"long name cut short", longName.substr(0, 512 + 100), ErrHeaderRead, "can't get filename(LongLink)"},
      {"long name with no data", longName.substr(0, 512), ErrHeaderRead, "can't get filename(LongLink)"},
      {"long name beyond 64 KiB", TarHeader(hugeName) + std::string(66048, 'n'), ErrHeaderRead,
       "can't get filename(LongLink)"},
      {"header after long name cut short", longName + std::string(100, 'x'), ErrHeaderRead,
       "can't read tar header(LongLink)"},
      {"bad checksum after long name", longName + badSum, ErrHeaderChecksum, "tar header checksum error.(LongLink)"},
      {"size of 2^62 and more in base 256", WithSize("big", std::string("\x80\0\0\x40\0\0\0\0\0\0\0\0", 12)),
       ErrHeaderRead, "can't read tar header"},
      {"negative size", WithSize("neg", "-1"), ErrHeaderRead, "can't read tar header"},
      {"negative size in base 256", WithSize("neg", std::string(12, '\xff')), ErrHeaderRead, "can't read tar header"},
  });
}

TEST(TarReader, LargestSizeIsReadAndSkippedIn64Bits) {
  MemoryArchive m(TypeTar, WithSize("big", "37777777777") + "data");
  CEntryHeader h;
  ASSERT_TRUE(m.archive.readHeader(h));
  EXPECT_EQ(h.size, 0xFFFFFFFFu);
  EXPECT_FALSE(m.archive.skipData());  // far beyond the data here, but asked for in full
  EXPECT_EQ(m.file->lastSeek, int64_t{0x100000000});
}

// Damage the stream reports (a failed decode or check) is damaged data, whatever the reader
// was reading: a header, or the zero blocks at the end.
TEST(TarReader, ReadErrorIsDamagedData) {
  MemoryArchive m(TypeTar, TarEntry("a", ""));
  m.file->failReads = true;
  CEntryHeader h;
  try {
    m.archive.readHeader(h);
    FAIL() << "no exception";
  } catch (const CKelpaException& e) {
    EXPECT_EQ(e.code, ErrFileRead);
    EXPECT_EQ(e.message.rfind(msg::DamagedDataPrefix, 0), 0u) << e.message;
  }
}

// A GNU tar archive of a file over 4 GiB (dense or sparse) holds its size in octal up to 8 GiB,
// in base 256 beyond, or in a pax "size" record: each reads as 5 GiB, and its data is skipped
// by one seek to the next header.
TEST(TarReader, FiveGibibyteSizesAreReadAndSkipped) {
  constexpr uint64_t FiveGiB = uint64_t{5} << 30;
  TarFields pax;
  pax.name = "PaxHeaders/big";
  pax.typeFlag = 'x';
  struct {
    const char* what;
    std::string headers;
  } cases[] = {
      {"octal", WithSize("big", "50000000000")},
      {"base 256", WithSize("big", std::string("\x80\0\0\0\0\0\0\x01\x40\0\0\0", 12))},
      {"pax size", TarEntry(pax, "19 size=5368709120\n") + WithSize("big", "00000000001")},
  };
  for (const auto& c : cases) {
    auto stream = std::make_unique<CSpacedFile>(c.headers.size() + FiveGiB + 512 * 3);
    stream->put(0, c.headers);
    stream->put(c.headers.size() + FiveGiB, TarHeader([] {
                  TarFields f;
                  f.name = "next";
                  return f;
                }()));
    CSpacedFile* file = stream.get();
    CArchive archive;
    archive.attach(std::move(stream), FormatOfType(TypeTar).value());
    CEntryHeader h;
    ASSERT_TRUE(archive.readHeader(h)) << c.what;
    EXPECT_EQ(h.name, "big") << c.what;
    EXPECT_EQ(h.size, FiveGiB) << c.what;
    EXPECT_EQ(h.contentSize(), FiveGiB) << c.what;
    ASSERT_TRUE(archive.skipData()) << c.what;
    EXPECT_LT(file->bytesRead, uint64_t{1} << 20) << c.what << ": skipped by seeking, not read";
    ASSERT_TRUE(archive.readHeader(h)) << c.what;
    EXPECT_EQ(h.name, "next") << c.what;
    EXPECT_FALSE(archive.readHeader(h)) << c.what;
  }
}

// Every type flag as the kind it names, with the link targets of links (from the header, a GNU
// long link record or a pax linkpath); an old-style header marks a directory by its name.
TEST(TarReader, EveryTypeFlagAsItsKind) {
  auto typed = [](const std::string& name, char type, const std::string& link = "") {
    TarFields f;
    f.name = name;
    f.typeFlag = type;
    f.linkName = link;
    return TarEntry(f, "");
  };
  TarFields longLink;
  longLink.name = "././@LongLink";
  longLink.typeFlag = 'K';
  const std::string farTarget(150, 't');
  TarFields paxLink;
  paxLink.name = "PaxHeaders/p";
  paxLink.typeFlag = 'x';
  MemoryArchive m(TypeTar, typed("file0", '0') + typed("nul", '\0') + typed("contiguous", '7') +
                               typed("hard", '1', "file0") + typed("soft", '2', "../up") + typed("chr", '3') +
                               typed("blk", '4') + typed("dir/", '5') + typed("fifo", '6') +
                               typed("dump/", 'D') + typed("old/", '\0') + typed("other", 'Z', "ignored") +
                               TarEntry(longLink, farTarget) + typed("longsoft", '2', "cut") +
                               TarEntry(paxLink, "21 linkpath=p/target\n") + typed("paxhard", '1', "x") +
                               ZeroBlocks());
  std::vector<KindAndTarget> expected = {
      {"file0", EntryKind::regular, ""},
      {"nul", EntryKind::regular, ""},
      {"contiguous", EntryKind::regular, ""},
      {"hard", EntryKind::hardLink, "file0"},
      {"soft", EntryKind::symbolicLink, "../up"},
      {"chr", EntryKind::characterDevice, ""},
      {"blk", EntryKind::blockDevice, ""},
      {"dir/", EntryKind::directory, ""},
      {"fifo", EntryKind::fifo, ""},
      {"dump/", EntryKind::directory, ""},
      {"old/", EntryKind::directory, ""},
      {"other", EntryKind::regular, ""},
      {"longsoft", EntryKind::symbolicLink, farTarget},
      {"paxhard", EntryKind::hardLink, "p/target"},
  };
  EXPECT_EQ(Kinds(m.archive), expected);
}

// Times before 1970 and after 2106 with their sub-second parts: in pax records, and as base-256
// header fields (negative) and octal ones past 32 bits.
TEST(TarReader, TimesBefore1970AndAfter2106) {
  TarFields pax;
  pax.name = "PaxHeaders/t";
  pax.typeFlag = 'x';
  const std::string records = "27 mtime=-315619199.750000\n" "30 atime=7258118400.123456789\n" "22 ctime=7258118400.5\n";
  TarFields plain;
  plain.name = "header";
  std::string block = TarHeader(plain);
  Put(block, 136, std::string("\xff\xff\xff\xff\xff\xff\xff\xff\xed\x30\x08\x80", 12));  // -315619200
  Seal(block);
  TarFields late;
  late.name = "late";
  late.mtime = 0;
  std::string lateBlock = TarHeader(late);
  Put(lateBlock, 136, "66047414400 ");  // 7258118400, 2200-01-01
  Seal(lateBlock);
  MemoryArchive m(TypeTar, TarEntry(pax, records) + TarEntry("paxed", "") + block + lateBlock + ZeroBlocks());
  std::vector<ReadEntry> e = ReadAll(m.archive);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].header.mtime, (EntryTime{-315619200, 250000000}));
  EXPECT_EQ(e[0].header.atime, (EntryTime{7258118400, 123456789}));
  EXPECT_EQ(e[0].header.ctime, (EntryTime{7258118400, 500000000}));
  EXPECT_EQ(e[1].header.mtime, (EntryTime{-315619200, 0}));
  EXPECT_EQ(e[2].header.mtime, (EntryTime{7258118400, 0}));
  EXPECT_FALSE(e[2].header.atime.has_value());
}
