// The ar reader: GNU and BSD names, the long-name table, and damaged members.
#include <gtest/gtest.h>

#include "tests/support/allocation_probe.h"
#include "tests/support/fixtures.h"
#include "tests/support/reader_test_support.h"

using namespace fixture;

// The tests build small archives in memory from a signature and members, run the reader over them
// and compare names, data, result codes and messages. ArMember supplies a header together with its
// data, while ArHeader alone lets a header claim a size that the bytes after it do not back.
// Member names are resolved against the latest "//" table, so the order of members within an
// archive matters.
TEST(ArReader, SymbolTablesAreRootAndTheirNumber) {
  MemoryArchive m(TypeAr, ArSignature + ArMember("/", "symbols") + ArMember("/", "more") + ArMember("a.o/", "x"));
  std::vector<ReadEntry> entries = ReadAll(m.archive);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].header.name, "root0");
  EXPECT_EQ(entries[0].data, "symbols");
  EXPECT_EQ(entries[1].header.name, "root1");
  EXPECT_EQ(entries[2].header.name, "a.o");
  EXPECT_EQ(entries[2].data, "x");
  ExpectOwnerModeTime(entries[2].header, 0100644, 1000, 1000, 1700000000);
  // ar starts members at even offsets, so the 7 bytes of "symbols" need one pad byte before the
  // next header.
  EXPECT_EQ(entries[2].header.dataAlign, 2);
}

TEST(ArReader, MemberNames) {
  // The length is given because the text holds NULs. The first name takes 17 bytes and its NUL, so
  // the second starts at 18. The 38 bytes include the literal's own closing NUL, which makes /38
  // the first offset outside the table.
  const std::string table = std::string("first_long_name.o\0second_long_name.o\0", 38);
  // The first name with its slash and newline takes 24 bytes, so /24 is the second name. The case
  // asks for /24 before /0 to show that the offset picks the name, not the order.
  const std::string gnuTable = "gnu_long_member_name.o/\nanother_long_member.o/\n";
  // The 16 letters fill the whole name field, leaving no room for a blank or slash. "/0x" must not
  // be read as offset 0, which would give first_long_name.o. In the table "abc", /1 starts at the
  // b and stops at the table's end, as no terminator follows.
  struct {
    const char* what;
    std::string members;
    std::vector<std::string> names;
  } cases[] = {
      {"trailing slash dropped", ArMember("hello.o/", ""), {"hello.o"}},
      {"no blank: the whole field", ArMember("abcdefghijklmnop", "1"), {"abcdefghijklmnop"}},
      {"/N with no table kept", ArMember("/12", ""), {"/12"}},
      {"table with NUL-terminated names", ArMember("//", table) + ArMember("/0", "") + ArMember("/18", ""),
       {"first_long_name.o", "second_long_name.o"}},
      {"GNU table ended by slash and newline", ArMember("//", gnuTable) + ArMember("/24", "") + ArMember("/0", ""),
       {"another_long_member.o", "gnu_long_member_name.o"}},
      {"/N outside the table kept", ArMember("//", table) + ArMember("/38", "") + ArMember("/-1", ""), {"/38", "/-1"}},
      {"/N with text after it kept", ArMember("//", table) + ArMember("/0x", ""), {"/0x"}},
      {"name running to the table's end", ArMember("//", "abc") + ArMember("/1", ""), {"bc"}},
      {"table with no member after it", ArMember("//", table), {}},
  };
  for (const auto& c : cases) {
    WalkResult r = Walk(TypeAr, ArSignature + c.members);
    // A reference that cannot be resolved is not an error: the raw name is kept and the walk still
    // ends with code 0.
    EXPECT_EQ(r.code, 0) << c.what << ": " << r.message;
    EXPECT_EQ(r.names, c.names) << c.what;
  }
}

TEST(ArReader, TableIsNotCountedAsAnEntry) {
  MemoryArchive m(TypeAr, ArSignature + ArMember("//", "long_name_here.o/\n") + ArMember("/", "s") + ArMember("/0", "d"));
  // The symbol table after the long-name table is still root0, so the latter uses up no number.
  // The names are read first because the count below is checked after the full walk.
  EXPECT_EQ(Names(m.archive), (std::vector<std::string>{"root0", "long_name_here.o"}));
  EXPECT_EQ(m.archive.entryCount(), 2);
}

TEST(ArReader, ManyTablesInARowDoNotNest) {
  std::string members;
  // A reader that called itself for each table would go 100000 calls deep here; one that loops
  // simply reaches "last".
  for (int i = 0; i < 100000; ++i) members += ArMember("//", "");
  EXPECT_EQ(Walk(TypeAr, ArSignature + members + ArMember("last", "")).names, std::vector<std::string>{"last"});
}

TEST(ArReader, TableClaimingMoreThanTheArchiveHoldsIsNotAllocatedAtItsClaim) {
  const std::string bytes = ArSignature + ArHeader("//", 8000000) + "only a few bytes";
  CAllocationProbe probe;
  WalkResult r = Walk(TypeAr, bytes);
  EXPECT_EQ(r.code, ErrHeaderRead);
  EXPECT_EQ(r.message, "can't read tar header");
  // The limit is 1048576 bytes against a claim of 8000000 and 16 bytes really there, so a buffer
  // sized from the header would fail.
  EXPECT_LT(probe.largest(), size_t{1} << 20);
}

TEST(ArReader, DamagedInputsGiveTheirCodesAndMessages) {
  std::string good = ArMember("a.o/", "1");
  // An ar header is 60 bytes, so the first case has 40 of them. ar has no header checksum; a wrong
  // terminator reports the checksum code instead. The valid member in front shows that damage is
  // also found after a good entry.
  ExpectDamaged(TypeAr, {
      {"header cut short", good + ArHeader("b.o/", 1).substr(0, 40), ErrHeaderRead, "can't read tar header"},
      {"terminator other than 60 0A", good + ArHeader("b.o/", 0, "100644", "`\r"), ErrHeaderChecksum,
       "tar header checksum error."},
      {"table cut short", ArHeader("//", 40) + "short", ErrHeaderRead, "can't read tar header"},
      {"table beyond any real one", ArHeader("//", 100000000) + "short", ErrHeaderRead, "can't read tar header"},
  }, ArSignature);
}

// ar holds files only, and sizes of its ten decimal digits beyond 32 bits are read as they are.
TEST(ArReader, MembersAreRegularFilesOfAnySize) {
  MemoryArchive m(TypeAr, ArSignature + ArMember("a.o/", "1") + ArHeader("big/", 9999999999ull) + "x");
  CEntryHeader h;
  ASSERT_TRUE(m.archive.readHeader(h));
  EXPECT_EQ(h.kind, EntryKind::regular);
  EXPECT_TRUE(h.linkTarget.empty());
  ASSERT_TRUE(m.archive.skipData());
  ASSERT_TRUE(m.archive.readHeader(h));
  EXPECT_EQ(h.kind, EntryKind::regular);
  // Cut to 32 bits, the size would come out as 1410065407.
  EXPECT_EQ(h.size, 9999999999u);
  EXPECT_FALSE(m.archive.skipData()) << "far beyond the data here";
}
