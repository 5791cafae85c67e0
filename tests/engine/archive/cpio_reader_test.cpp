#include <gtest/gtest.h>

#include "tests/support/fixtures.h"
#include "tests/support/reader_test_support.h"

using namespace fixture;

TEST(CpioReader, ReadsEntriesUpToTheTrailer) {
  CpioFields dir;
  dir.mode = 040755;
  CpioFields crc;
  crc.magic = "070702";
  crc.check = 0x1F4;
  crc.mode = 0100600;
  MemoryArchive m(TypeCpio, CpioEntry("a", "hello") + CpioEntry("usr", "", dir) + CpioEntry("usr/b", "xy", crc) +
                                CpioTrailer() + CpioEntry("after", "zz"));
  std::vector<ReadEntry> entries = ReadAll(m.archive);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].header.name, "a");
  EXPECT_EQ(entries[0].data, "hello");
  EXPECT_EQ(entries[0].header.size, 5u);
  ExpectOwnerModeTime(entries[0].header, 0100644, 1000, 100, 1700000000);
  EXPECT_EQ(entries[0].header.devMajor, 8u);
  EXPECT_EQ(entries[0].header.devMinor, 1u);
  EXPECT_EQ(entries[0].header.dataAlign, 4);
  EXPECT_EQ(entries[1].header.name, "usr/");
  EXPECT_EQ(entries[2].header.name, "usr/b");
  EXPECT_EQ(entries[2].data, "xy");
  EXPECT_EQ(entries[2].header.checksum, 0x1F4u);
  EXPECT_EQ(m.archive.entryCount, 3);
}

TEST(CpioReader, NamesLongerThan999BytesAreRead) {
  for (size_t length : {999u, 1000u, 4095u}) {
    std::string name(length, 'c');
    EXPECT_EQ(Walk(TypeCpio, CpioEntry(name, "data") + CpioEntry("z", "") + CpioTrailer()).names,
              (std::vector<std::string>{name, "z"}))
        << length;
  }
}

TEST(CpioReader, DamagedInputsGiveTheirCodesAndMessages) {
  std::string good = CpioEntry("a", "1");
  CpioFields oldAscii;
  oldAscii.magic = "070707";
  CpioFields zeroName;
  zeroName.nameSize = 0;
  CpioFields hugeName;
  hugeName.nameSize = 0x7FFFFFFF;
  std::string unparsable = CpioEntry("b", "");
  unparsable.replace(6 + 8 * 5, 8, "ZZZZZZZZ");
  ExpectDamaged(TypeCpio, {
      {"header cut short", good + std::string(60, '0'), ErrHeaderRead, "can't read tar header"},
      {"old ASCII magic after a valid entry", good + CpioEntry("b", "", oldAscii), ErrHeaderChecksum,
       "tar header checksum error."},
      {"numbers that do not parse", good + unparsable, ErrHeaderRead, "can't read tar header"},
      {"name size 0", CpioHeader("", 0, zeroName) + std::string(8, '\0'), ErrHeaderRead, "can't read tar header"},
      {"name size beyond any name", CpioHeader("x", 0, hugeName) + "x", ErrHeaderRead, "can't read tar header"},
      {"name cut short", CpioHeader("abcdefgh", 0, {}) + "abc", ErrHeaderRead, "can't read tar header"},
  });
}
