// The cpio reader: its fields, kinds and link targets, link groups, and damaged headers.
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
  EXPECT_EQ(entries[0].header.dataAlign, 4);
  EXPECT_EQ(entries[1].header.name, "usr/");
  EXPECT_EQ(entries[2].header.name, "usr/b");
  EXPECT_EQ(entries[2].data, "xy");
  EXPECT_EQ(entries[2].header.dataChecksum, std::optional<uint32_t>(0x1F4u));
  EXPECT_FALSE(entries[0].header.dataChecksum.has_value()) << "the new ASCII format sums nothing";
  EXPECT_EQ(m.archive.entryCount(), 3);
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
  // A field of blanks and a digit: read across its width it would take the next field's first
  // digits and shift every field after it.
  std::string blanks = CpioEntry("b", "");
  blanks.replace(6 + 8 * 1, 8, "       1");
  std::string signed_ = CpioEntry("b", "");
  signed_.replace(6 + 8 * 6, 8, "-0000001");
  ExpectDamaged(TypeCpio, {
      {"header cut short", good + std::string(60, '0'), ErrHeaderRead, "can't read tar header"},
      {"old ASCII magic after a valid entry", good + CpioEntry("b", "", oldAscii), ErrHeaderChecksum,
       "tar header checksum error."},
      {"numbers that do not parse", good + unparsable, ErrHeaderRead, "can't read tar header"},
      {"a field of blanks and a digit", good + blanks, ErrHeaderRead, "can't read tar header"},
      {"a field with a sign", good + signed_, ErrHeaderRead, "can't read tar header"},
      {"name size 0", CpioHeader("", 0, zeroName) + std::string(8, '\0'), ErrHeaderRead, "can't read tar header"},
      {"name size beyond any name", CpioHeader("x", 0, hugeName) + "x", ErrHeaderRead, "can't read tar header"},
      {"name cut short", CpioHeader("abcdefgh", 0, {}) + "abc", ErrHeaderRead, "can't read tar header"},
  });
}

// The kind of each entry comes from its mode's file-type bits; a symbolic link's target is its
// data, which the reader takes, so the link carries it. The data still reads (and lists) as it is
// stored, and the entry after it is where it was.
TEST(CpioReader, KindsFromTheModeAndLinkTargetsFromTheData) {
  auto as = [](uint32_t mode) {
    CpioFields f;
    f.mode = mode;
    return f;
  };
  MemoryArchive m(TypeCpio, CpioEntry("file", "abc", as(0100644)) + CpioEntry("dir", "", as(040755)) +
                                CpioEntry("link", "../target/x", as(0120777)) + CpioEntry("fifo", "", as(010644)) +
                                CpioEntry("chr", "", as(020600)) + CpioEntry("blk", "", as(060600)) +
                                CpioEntry("sock", "", as(0140755)) + CpioEntry("after", "zz") + CpioTrailer());
  std::vector<KindAndTarget> expected = {
      {"file", EntryKind::regular, ""},           {"dir/", EntryKind::directory, ""},
      {"link", EntryKind::symbolicLink, "../target/x"}, {"fifo", EntryKind::fifo, ""},
      {"chr", EntryKind::characterDevice, ""},    {"blk", EntryKind::blockDevice, ""},
      {"sock", EntryKind::regular, ""},           {"after", EntryKind::regular, ""},
  };
  EXPECT_EQ(Kinds(m.archive), expected);

  MemoryArchive again(TypeCpio, CpioEntry("link", "t", as(0120777)) + CpioEntry("next", "n") + CpioTrailer());
  std::vector<ReadEntry> e = ReadAll(again.archive);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].header.size, 1u);
  EXPECT_EQ(e[0].data, "t");
  EXPECT_EQ(e[1].data, "n");
  MemoryArchive skipped(TypeCpio, CpioEntry("link", "abcde", as(0120777)) + CpioEntry("next", "n") + CpioTrailer());
  EXPECT_EQ(Names(skipped.archive), (std::vector<std::string>{"link", "next"}));

  // A target longer than any name is a damaged header; one cut short is a cut archive.
  EXPECT_EQ(Walk(TypeCpio, CpioEntry("link", std::string(65537, 't'), as(0120777))).code, ErrHeaderRead);
  EXPECT_EQ(Walk(TypeCpio, CpioEntry("link", "target", as(0120777)).substr(0, 120)).code, ErrFileRead);
}

namespace {

// One name of a hard-linked file: its inode, its link count, whether the data is with it.
std::string GroupMember(const std::string& name, uint32_t inode, uint32_t links, const std::string& data) {
  CpioFields f;
  f.inode = inode;
  f.links = links;
  return CpioEntry(name, data, f);
}

std::vector<KindAndTarget> Resolved(const std::string& bytes, std::vector<std::string>* data = nullptr) {
  MemoryArchive m(TypeCpio, bytes);
  m.archive.resolveLinkGroups(true);
  std::vector<KindAndTarget> kinds;
  for (const ReadEntry& e : ReadAll(m.archive)) {
    kinds.push_back({e.header.name, e.header.kind, e.header.linkTarget});
    if (data) data->push_back(e.data);
  }
  return kinds;
}

}  // namespace

// The names of one file come out as one regular entry with the data and hard links to it,
// wherever the archive put the data: with the last name (GNU cpio, bsdtar, groups interleaved as
// bsdtar writes them), with the first (older writers), or nowhere (an empty file).
TEST(CpioLinkGroups, NamesOfOneFileBecomeAFileAndLinksToIt) {
  const auto R = EntryKind::regular;
  const auto H = EntryKind::hardLink;
  struct {
    const char* what;
    std::string bytes;
    std::vector<KindAndTarget> expected;
    std::vector<std::string> data;
  } cases[] = {
      {"GNU cpio: a group of 3, then one of 2",
       GroupMember("d/b", 7, 3, "") + GroupMember("d/a", 7, 3, "") + GroupMember("d/c", 7, 3, "three\n") +
           GroupMember("d/y", 8, 2, "") + GroupMember("d/z", 8, 2, "two\n") + CpioTrailer(),
       {{"d/c", R, ""}, {"d/b", H, "d/c"}, {"d/a", H, "d/c"}, {"d/z", R, ""}, {"d/y", H, "d/z"}},
       {"three\n", "", "", "two\n", ""}},
      {"bsdtar: the groups interleaved",
       GroupMember("d/b", 7, 3, "") + GroupMember("d/z", 8, 2, "") + GroupMember("d/y", 8, 2, "two\n") +
           GroupMember("d/c", 7, 3, "") + GroupMember("d/a", 7, 3, "three\n") + CpioTrailer(),
       {{"d/y", R, ""}, {"d/z", H, "d/y"}, {"d/a", R, ""}, {"d/b", H, "d/a"}, {"d/c", H, "d/a"}},
       {"two\n", "", "three\n", "", ""}},
      {"data with the first name",
       GroupMember("p", 9, 2, "first\n") + GroupMember("q", 9, 2, "") + CpioTrailer(),
       {{"p", R, ""}, {"q", H, "p"}},
       {"first\n", ""}},
      {"no data at all: an empty file, and one not all of whose names came",
       GroupMember("e1", 5, 2, "") + GroupMember("e2", 5, 2, "") + GroupMember("lone", 6, 3, "") + CpioTrailer(),
       {{"e1", R, ""}, {"e2", H, "e1"}, {"lone", R, ""}},
       {"", "", ""}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> data;
    EXPECT_EQ(Resolved(c.bytes, &data), c.expected) << c.what;
    EXPECT_EQ(data, c.data) << c.what;
  }
  // Without resolving, the entries stand as the archive lists them, for the list.
  MemoryArchive plain(TypeCpio, cases[0].bytes);
  EXPECT_EQ(Names(plain.archive), (std::vector<std::string>{"d/b", "d/a", "d/c", "d/y", "d/z"}));
}
