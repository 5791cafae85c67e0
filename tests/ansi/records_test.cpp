// The wide copies of host records: every kind's layout, the older layouts, the kind-specific
// rules, and failure at every allocation.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "ansi/record_conversion.h"
#include "boundary/record_allocator.h"
#include "host_records.h"
#include "layouts.h"

namespace {

using namespace hosttest;
using ansi::ConvertRecord;
using ansi::ReleaseRecord;
using K = ansi::RecordKind;

// Runs ConvertRecord over host records held in an Arena and checks the wide copies, their release
// and the number of live blocks. Most tests go through WithCopy, which converts, hands the copy to
// the test's lambda and then releases it. Full records come from TreeBuilder and are judged by
// ExpectWideCopy; the tests of single rules set a few bytes by hand and look at the fields
// concerned. The level given to the conversion chooses between an older and a newer set of rules,
// and 2049 falls under the older one.
constexpr DWORD kLevel = 2049;         // what the ANSI KPEInitExportFormat uses
constexpr DWORD kNewLevel = 0x80001;   // above the level that changes two rules

// Converts, hands the copy to check, releases it, and expects no block left behind.
void WithCopy(K kind, const void* host, DWORD level, const std::function<void(const unsigned char*)>& check,
              const void* grid = nullptr) {
  // The count is taken before the conversion and compared after the release, so each test that
  // uses this helper also checks memory. A null copy takes the same path: check receives it and
  // ReleaseRecord is called with it, so a failed conversion must have freed its partial blocks
  // itself. check must not keep the address, which is gone afterwards.
  long before = records::LiveBlocks();
  auto* wide = static_cast<unsigned char*>(ConvertRecord(kind, host, level, grid));
  check(wide);
  ReleaseRecord(kind, wide);
  EXPECT_EQ(records::LiveBlocks(), before) << "blocks left after the release";
}

TEST(RecordLayouts, EveryKindConvertsToItsWideLayout) {
  for (const KindLayout& layout : AllLayouts()) {
    SCOPED_TRACE(layout.name);
    Arena arena;
    // Depth 3 puts nested records and arrays around the kind under test without growing a whole
    // tree. Each kind has its own builder, so the turns start afresh and a root with a pick gets
    // the first case listed, such as FieldObjectData for ObjectRecord.
    TreeBuilder builder(arena, 3);
    const unsigned char* host = builder.Build(layout.kind);
    WithCopy(layout.kind, host, kLevel, [&](const unsigned char* wide) {
      ExpectWideCopy(layout.kind, host, wide);
    });
  }
}

TEST(RecordLayouts, NullHostRecordGivesNullWithoutFailing) {
  // No release follows, because a null answer owns nothing.
  for (const KindLayout& layout : AllLayouts())
    EXPECT_EQ(ConvertRecord(layout.kind, nullptr, kLevel), nullptr) << layout.name;
}

// An InitRecord tree that holds every kind the InitRecord can reach, and a GridRecord tree for
// the kinds that only callbacks return.
struct Tree {
  K kind;
  unsigned depth;
};
// The depth limits how far Build nests. If a layout change pushes a kind further down than this,
// the check on seen in the next test reports it and the depth has to grow.
const Tree kTrees[] = {{K::InitRecord, 12}, {K::GridRecord, 10}};

TEST(RecordTree, FullTreesHoldEveryKindAndConvertWhole) {
  std::set<K> seen;
  for (const Tree& tree : kTrees) {
    Arena arena;
    TreeBuilder builder(arena, tree.depth);
    const unsigned char* host = builder.Build(tree.kind);
    // The kinds of both trees are pooled because some, such as GridRowRecord, are named only below
    // GridRecord. StringSetRecord is excused at the end: no layout names it as a nested record, so
    // neither tree can reach it, and only the per-kind test converts it.
    seen.insert(builder.kindsBuilt.begin(), builder.kindsBuilt.end());
    WithCopy(tree.kind, host, kLevel, [&](const unsigned char* wide) {
      ExpectWideCopy(tree.kind, host, wide);
    });
  }
  for (const KindLayout& layout : AllLayouts())
    EXPECT_TRUE(seen.count(layout.kind) || layout.kind == K::StringSetRecord) << layout.name << " not in the trees";
}

TEST(RecordTree, FailureAtEveryAllocationAnswersNullAndLeavesNothing) {
  for (const Tree& tree : kTrees) {
    Arena arena;
    TreeBuilder builder(arena, tree.depth);
    const unsigned char* host = builder.Build(tree.kind);
    long before = records::LiveBlocks();
    // One successful conversion tells how many blocks the tree needs, which is the number of
    // rounds below. A block freed again during the conversion would not be counted.
    void* whole = ConvertRecord(tree.kind, host, kLevel);
    ASSERT_NE(whole, nullptr);
    long allocations = records::LiveBlocks() - before;
    ReleaseRecord(tree.kind, whole);
    // A tree that came out small would let the loop pass while testing little.
    ASSERT_GT(allocations, 100);
    for (long n = 1; n <= allocations; ++n) {
      // A small n fails near the root, a large one when almost the whole tree exists, so the
      // clean-up is tried on every partial state. The call with 0 ends the forced failure before
      // anything else runs.
      records::FailAllocation(n);
      void* wide = ConvertRecord(tree.kind, host, kLevel);
      records::FailAllocation(0);
      EXPECT_EQ(wide, nullptr) << "allocation " << n;
      ReleaseRecord(tree.kind, wide);
      // This stops the test at once, because after one lost block the count would be off in every
      // later round as well.
      ASSERT_EQ(records::LiveBlocks(), before) << "allocation " << n << " of " << allocations;
    }
  }
}

// ---- older, shorter layouts ----------------------------------------------------------------------

TEST(OlderLayouts, ShortRecordReadsAsZeroAndLongRecordIsReadInPlace) {
  Arena arena;
  // InitTextRecord is 24 bytes. The host buffer goes on behind the record with bytes that must
  // not be read.
  for (unsigned size : {20u, 30u}) {
    unsigned char* r = arena.Record(size, 40, 0xEE);
    Put32(r, 2, 0x11223344);
    for (unsigned at = 14; at < size && at < 24; at += 2) Put16(r, at, 0x100 + at);
    WithCopy(K::InitTextRecord, r, kLevel, [&](const unsigned char* wide) {
      ASSERT_NE(wide, nullptr);
      EXPECT_EQ(BlockSize(wide), 24u);
      EXPECT_EQ(Get16(wide, 0), 24u);
      EXPECT_EQ(Get32(wide, 2), 0x11223344u);
      EXPECT_EQ(Get16(wide, 18), 0x100u + 18);
      EXPECT_EQ(Get16(wide, 20), size == 20 ? 0u : 0x100u + 20);
      EXPECT_EQ(Get16(wide, 22), size == 20 ? 0u : 0x100u + 22);
    });
  }
}

TEST(OlderLayouts, NarrowValuesOfOlderRecordsAreWidened) {
  struct Case {
    K kind;
    unsigned size, from, value16, wideAt, expected;
  };
  // Older records keep these values in 16 bits at from, while the copy has them in 32 bits at
  // wideAt. Each size listed is too short for the 32-bit field: an ObjectRecord of 39 bytes falls
  // one short of the 40 that the field at 36 needs. So 0x8000 at 12 becomes 0xFFFF8000 at 48, but
  // 0xFFFF in a FieldRecord stays 0xFFFF.
  const Case cases[] = {
      {K::FieldRecord, 20, 18, 5, 20, 5},                // zero-extended
      {K::FieldRecord, 22, 18, 0xFFFF, 20, 0xFFFF},
      {K::ObjectRecord, 36, 6, 1, 36, 1},                // sign-extended
      {K::ObjectRecord, 36, 8, 0xFFFF, 40, 0xFFFFFFFF},
      {K::ObjectRecord, 38, 10, 0x7FFF, 44, 0x7FFF},
      {K::ObjectRecord, 39, 12, 0x8000, 48, 0xFFFF8000},
      {K::GridCellRecord, 24, 6, 0xFFFE, 22, 0xFFFFFFFE},
  };
  for (const Case& c : cases) {
    Arena arena;
    unsigned char* r = arena.Record(c.size, 60, 0xEE);
    Put16(r, c.from, c.value16);
    // Type 0 would require a payload at 24, and without one the conversion answers null before any
    // widening can be seen.
    if (c.kind == K::ObjectRecord) Put16(r, 22, 3);  // a type without a payload
    WithCopy(c.kind, r, kLevel, [&](const unsigned char* wide) {
      ASSERT_NE(wide, nullptr);
      EXPECT_EQ(Get32(wide, c.wideAt), c.expected) << "size " << c.size << " at " << c.wideAt;
    });
  }
  // The newer layouts keep their own 32-bit values.
  Arena arena;
  // The fields at 18 and 20 get different values to show which one is used. With 24 bytes the one
  // at 20 is complete, and 18 must not replace it.
  unsigned char* field = arena.Record(24);
  Put16(field, 18, 5);
  Put32(field, 20, 0x12345678);
  WithCopy(K::FieldRecord, field, kLevel, [](const unsigned char* wide) {
    EXPECT_EQ(Get32(wide, 20), 0x12345678u);
  });
  // 26 is the least size that holds the four bytes at 22, two more than the 24 used in the table.
  unsigned char* cell = arena.Record(26);
  Put16(cell, 6, 0xFFFE);
  Put32(cell, 22, 0x12345678);
  WithCopy(K::GridCellRecord, cell, kLevel, [](const unsigned char* wide) {
    EXPECT_EQ(Get32(wide, 22), 0x12345678u);
  });
}

TEST(OlderLayouts, FieldsOfNewerLayoutsNeedTheirSize) {
  struct Case {
    K kind;
    unsigned size, at;
    bool text, carried;
  };
  // A field counts as present only when the record holds all of it. The 32-bit value at 50 needs
  // 50 + 4 = 54 bytes: with 53 the two bytes compared here lie inside the record and are still not
  // carried. Pairs such as 107 and 108 or 19 and 20 stand on both sides of such an edge.
  const Case cases[] = {
      {K::GridObjectData, 53, 50, false, false}, {K::GridObjectData, 54, 50, false, true},
      {K::GridObjectData, 61, 58, false, false}, {K::GridObjectData, 62, 58, false, true},
      {K::GridObjectData, 61, 66, false, false}, {K::GridRecord, 45, 42, false, false},
      {K::GridRowRecord, 19, 18, false, false},  {K::GridRowRecord, 20, 18, false, true},
      {K::GridCellRecord, 33, 32, false, false}, {K::FormatPart2, 107, 104, true, false},
      {K::FormatPart2, 108, 104, true, true},    {K::FormatPart2, 111, 108, true, false},
      {K::FormatPart2, 112, 108, true, true},    {K::FormatPart4, 69, 66, true, false},
      {K::FormatPart4, 70, 66, true, true},      {K::FormatPart4, 77, 74, true, false},
      {K::FormatPart4, 78, 74, true, true},
  };
  for (const Case& c : cases) {
    Arena arena;
    // The bytes of the field exist in the host's buffer even where the record is too short.
    unsigned char* r = arena.Record(c.size, 120);
    if (c.text)
      PutPtr(r, c.at, arena.Text("newer"));
    else
      Put16(r, c.at, 0x4321);
    WithCopy(c.kind, r, kLevel, [&](const unsigned char* wide) {
      ASSERT_NE(wide, nullptr);
      std::string where = LayoutOf(c.kind).name + std::string(" size ") + std::to_string(c.size);
      // WideAt gives <null> for a null address, so a dropped text can be compared as a string.
      if (c.text)
        EXPECT_EQ(WideAt(wide, c.at), c.carried ? L"newer" : L"<null>") << where;
      else
        EXPECT_EQ(Get16(wide, c.at), c.carried ? 0x4321u : 0u) << where;
    });
  }
}

TEST(OlderLayouts, AddressCutByTheRecordEndIsNotFollowed) {
  Arena arena;
  // FieldData1's text address at 6 is half inside a 8-byte record.
  unsigned char* r = arena.Record(8, 16);
  // The buffer holds the whole address, with bytes 6 and 7 inside the record and 8 and 9 behind
  // it. Half an address filled up with zeros could still be non-null, so the field has to count as
  // absent.
  PutPtr(r, 6, arena.Text("cut"));
  WithCopy(K::FieldData1, r, kLevel, [](const unsigned char* wide) {
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(GetPtr(wide, 6), nullptr);
  });
}

// ---- texts ---------------------------------------------------------------------------------------

TEST(Texts, EmptyTextStaysEmptyAndNullStaysNull) {
  Arena arena;
  unsigned char* r = arena.Record(14);
  // The same record is converted twice, with an empty text and then with null, so the two results
  // differ through this address alone.
  PutPtr(r, 6, arena.Text(""));
  WithCopy(K::FieldData1, r, kLevel, [](const unsigned char* wide) {
    ASSERT_NE(GetPtr(wide, 6), nullptr);
    EXPECT_EQ(WideAt(wide, 6), L"");
  });
  PutPtr(r, 6, nullptr);
  WithCopy(K::FieldData1, r, kLevel, [](const unsigned char* wide) { EXPECT_EQ(GetPtr(wide, 6), nullptr); });
}

TEST(Texts, EmptyObjectListEntryTextsAt14And18BecomeNull) {
  Arena arena;
  unsigned char* r = arena.Record(26);
  // TreeBuilder makes no empty texts, so the tree tests do not reach the empty case of the t0
  // tokens. The text at 10 is set as well to show that the rule is limited to 14 and 18.
  for (unsigned at : {10u, 14u, 18u}) PutPtr(r, at, arena.Text(""));
  WithCopy(K::ObjectListEntry, r, kLevel, [](const unsigned char* wide) {
    EXPECT_EQ(WideAt(wide, 10), L"");
    EXPECT_EQ(GetPtr(wide, 14), nullptr);
    EXPECT_EQ(GetPtr(wide, 18), nullptr);
  });
}

TEST(Texts, FixedArrayNamesWithoutTerminatorAreReadToTheirEnd) {
  Arena arena;
  // A DEVMODEA whose names fill their 32 bytes; the fields right behind them are not text.
  unsigned char* devmode = arena.Bytes(124 + 8, 0xEE);
  std::memset(devmode, 'D', 32);
  // Neither name has a terminator, so a reader that looks for one runs on into the 0x7F bytes.
  std::memset(devmode + 32, 0x7F, 70 - 32);
  std::memset(devmode + 70, 'F', 32);
  std::memset(devmode + 102, 0x7F, 22);
  unsigned char* init = arena.Record(148);
  PutPtr(init, 32, devmode);
  // A LOGFONTA face name that fills its 32 bytes, followed by the FontRecord's value at 66.
  unsigned char* font = arena.Record(82);
  std::memset(font + 34, 'L', 32);
  // 0x41 is the letter A, so reading past the name, which ends at 65, would add letters to the
  // face. The value also checks the move from 66 to 98 that the longer wide name causes.
  Put32(font, 66, 0x41414141);
  WithCopy(K::InitRecord, init, kLevel, [&](const unsigned char* wide) {
    auto* dm = static_cast<const wchar_t*>(GetPtr(wide, 32));
    ASSERT_NE(dm, nullptr);
    // The wide arrays have 32 characters too and keep the last for the terminator, so 32 host
    // characters become 31. The form name starts at byte 102, which is 51 characters into the
    // structure.
    EXPECT_EQ(std::wstring(dm, wcsnlen(dm, 32)), std::wstring(31, L'D'));
    EXPECT_EQ(std::wstring(dm + 51, wcsnlen(dm + 51, 32)), std::wstring(31, L'F'));
  });
  WithCopy(K::FontRecord, font, kLevel, [&](const unsigned char* wide) {
    auto* face = reinterpret_cast<const wchar_t*>(wide + 34);
    EXPECT_EQ(std::wstring(face, wcsnlen(face, 32)), std::wstring(31, L'L'));
    EXPECT_EQ(Get32(wide, 98), 0x41414141u);
  });
}

// ---- payload choices, levels, and the InitRecord's own rules ---------------------------------

TEST(Choices, RequiredPayloadsFailAndUnlistedOnesAreNotRead) {
  struct Case {
    K kind;
    unsigned selectorAt, selector, payloadAt;
    const void* payload;
    bool converts;
  };
  // A null fails the whole record where the type needs its payload, as with types 0, 2, 6 and 7 of
  // an ObjectRecord, while FieldRecord and AreaRecord accept it. Poison stands where the selector
  // names no payload, including values outside the layout such as 77. The copy then has null there
  // and the address must not be followed.
  const Case cases[] = {
      {K::ObjectRecord, 22, 0, 24, nullptr, false}, {K::ObjectRecord, 22, 2, 24, nullptr, false},
      {K::ObjectRecord, 22, 6, 24, nullptr, false}, {K::ObjectRecord, 22, 7, 24, nullptr, false},
      {K::ObjectRecord, 22, 3, 24, Poison(), true}, {K::ObjectRecord, 22, 4, 24, Poison(), true},
      {K::ObjectRecord, 22, 77, 24, Poison(), true}, {K::ElementEntry, 6, 0, 8, nullptr, false},
      {K::ElementEntry, 6, 1, 8, nullptr, false},   {K::ElementEntry, 6, 2, 8, Poison(), true},
      {K::FieldRecord, 10, 1, 12, nullptr, true},   {K::FieldRecord, 10, 3, 12, Poison(), true},
      {K::FieldRecord, 10, 9, 12, Poison(), true},  {K::AreaRecord, 6, 0, 8, nullptr, true},
      {K::AreaRecord, 6, 5, 8, Poison(), true},     {K::AreaRecord, 6, 8, 8, Poison(), true},
  };
  for (const Case& c : cases) {
    Arena arena;
    unsigned char* r = arena.Record(LayoutOf(c.kind).full);
    Put16(r, c.selectorAt, c.selector);
    PutPtr(r, c.payloadAt, c.payload);
    WithCopy(c.kind, r, kLevel, [&](const unsigned char* wide) {
      std::string where = LayoutOf(c.kind).name + std::string(" selector ") + std::to_string(c.selector);
      if (!c.converts) {
        EXPECT_EQ(wide, nullptr) << where;
        return;
      }
      ASSERT_NE(wide, nullptr) << where;
      EXPECT_EQ(GetPtr(wide, c.payloadAt), nullptr) << where;
    });
  }
}

TEST(Levels, SectionObjectListIsCarriedOnlyAboveLevel80000) {
  Arena arena;
  TreeBuilder builder(arena, 2);
  const void* list = builder.Build(K::ObjectListRecord);
  unsigned char* section = arena.Record(22);
  // The layout table lists 18 as not carried, which holds for the older levels only, and 0x80000
  // still belongs to those. At 0x80001 the address is followed. Trees from TreeBuilder have Poison
  // at 18 of each SectionRecord, so they have to be converted at an older level.
  PutPtr(section, 18, list);
  WithCopy(K::SectionRecord, section, kLevel, [](const unsigned char* wide) { EXPECT_EQ(GetPtr(wide, 18), nullptr); });
  WithCopy(K::SectionRecord, section, 0x80000, [](const unsigned char* wide) { EXPECT_EQ(GetPtr(wide, 18), nullptr); });
  WithCopy(K::SectionRecord, section, kNewLevel, [&](const unsigned char* wide) {
    ExpectWideCopy(K::ObjectListRecord, list, GetPtr(wide, 18));
  });
}

TEST(Levels, OlderLevelsTakeOnlyAReadable72ByteGridObject) {
  Arena arena;
  unsigned char* grid72 = arena.Record(72);
  unsigned char* grid70 = arena.Record(70, 72);
  // An address in the lowest page, which Windows does not map for a process. The conversion has to
  // leave 34 null for it and still succeed.
  const void* unreadable = reinterpret_cast<const void*>(0x10);
  struct Case {
    DWORD level;
    const void* grid;
    bool carried;
  };
  // The buffer of grid70 has 72 bytes but the record states 70, so the older levels refuse it by
  // its stated size, not by what can be read. The newer level takes both sizes.
  const Case cases[] = {
      {kLevel, grid72, true},     {kLevel, grid70, false},      {kLevel, unreadable, false},
      {0x80000, grid70, false},   {kNewLevel, grid72, true},    {kNewLevel, grid70, true},
  };
  for (const Case& c : cases) {
    unsigned char* area = arena.Record(38);
    PutPtr(area, 34, c.grid);
    WithCopy(K::AreaGridData, area, c.level, [&](const unsigned char* wide) {
      ASSERT_NE(wide, nullptr) << "level " << c.level;
      EXPECT_EQ(GetPtr(wide, 34) != nullptr, c.carried) << "level " << c.level;
    });
  }
}

TEST(InitRecordRules, StructSizeIsTheHostsAndOlderRecordsGetTheTemporaryFolder) {
  wchar_t temp[MAX_PATH + 1];
  ASSERT_GT(GetTempPathW(MAX_PATH + 1, temp), 0u);
  struct Case {
    unsigned size, wideSize;
    const wchar_t* at124;
  };
  // The address at 124 ends at 128, so records of 120 and 124 bytes are too short for it and get
  // the folder from GetTempPathW, although the host's text lies in the buffer. The stated size is
  // kept up to 148, and 200 is capped. The block has 148 bytes in each case, so the size in the
  // copy can be smaller than its block.
  const Case cases[] = {{120, 120, temp}, {124, 124, temp}, {128, 128, L"host text"},
                        {148, 148, L"host text"}, {200, 148, L"host text"}};
  for (const Case& c : cases) {
    Arena arena;
    unsigned char* r = arena.Record(c.size, 200);
    PutPtr(r, 124, arena.Text("host text"));
    WithCopy(K::InitRecord, r, kLevel, [&](const unsigned char* wide) {
      ASSERT_NE(wide, nullptr) << c.size;
      EXPECT_EQ(Get16(wide, 0), c.wideSize) << c.size;
      EXPECT_EQ(BlockSize(wide), 148u);
      EXPECT_EQ(WideAt(wide, 124), c.at124) << c.size;
    });
  }
}

TEST(InitRecordRules, FieldListsNeedTheirMarkersAt62And68) {
  Arena arena;
  TreeBuilder builder(arena, 2);
  const void* entries = arena.Array({builder.Build(K::InitFieldEntry), builder.Build(K::InitFieldEntry)});
  // The marker at 62 guards the list at 86. The one at 68 is not set in either round, so 90 must
  // stay null. Without a marker the address may be bad, hence Poison, yet the counts are still
  // copied: a reader of the copy can find a count of 2 beside a null list.
  for (std::uint32_t marker : {0u, 1u}) {
    unsigned char* r = arena.Record(148);
    Put16(r, 60, 2);
    Put16(r, 66, 2);
    PutPtr(r, 86, marker ? entries : Poison());
    PutPtr(r, 90, Poison());
    Put32(r, 62, marker);
    WithCopy(K::InitRecord, r, kLevel, [&](const unsigned char* wide) {
      ASSERT_NE(wide, nullptr);
      EXPECT_EQ(Get16(wide, 60), 2u);
      EXPECT_EQ(Get16(wide, 66), 2u);
      EXPECT_EQ(GetPtr(wide, 86) != nullptr, marker != 0);
      EXPECT_EQ(GetPtr(wide, 90), nullptr);
      EXPECT_EQ(Get32(wide, 62), 0u);
    });
  }
}

TEST(InitRecordRules, PrinterSettingsBecomeA220ByteDevModeW) {
  Arena arena;
  unsigned char* dm = arena.Bytes(124 + 32, 0xEE);
  std::memset(dm, 0, 124);
  std::memcpy(dm, "Laser", 6);
  Put16(dm, 36, 0x9C);  // dmSize, the host's own
  Put32(dm, 40, 0x12345);
  std::memcpy(dm + 70, "A4", 3);
  Put32(dm, 120, 75);
  unsigned char* r = arena.Record(148);
  PutPtr(r, 32, dm);
  WithCopy(K::InitRecord, r, kLevel, [&](const unsigned char* wide) {
    const auto* w = static_cast<const unsigned char*>(GetPtr(wide, 32));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(BlockSize(w), 220u);
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(w)), L"Laser");
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(w + 102)), L"A4");
    // Fields between the two names move by 32 bytes and those behind both by 64: 36 goes to 68, 40
    // to 72 and 120 to 184. The size field keeps the host's 0x9C, which is 156 and so neither 124
    // nor 220; a size written by the conversion would be noticed.
    EXPECT_EQ(Get16(w, 68), 0x9Cu);
    EXPECT_EQ(Get32(w, 72), 0x12345u);
    EXPECT_EQ(Get32(w, 184), 75u);
    for (unsigned i = 188; i < 220; ++i) EXPECT_EQ(w[i], 0) << i;
  });
}

TEST(MovedFields, FormatPart3MovesItsValuesAndShrinks) {
  Arena arena;
  unsigned char* r = arena.Record(16);
  // The host values at 4 and 8 move to 2 and 6. The pattern at 12 lies behind the carried fields
  // and must not turn up at wide 8, which stays zero.
  Put32(r, 4, 7);
  Put16(r, 8, 0xABCD);
  Put32(r, 12, 0xEEEEEEEE);
  WithCopy(K::FormatPart3, r, kLevel, [](const unsigned char* wide) {
    EXPECT_EQ(BlockSize(wide), 12u);
    EXPECT_EQ(Get16(wide, 0), 12u);
    EXPECT_EQ(Get32(wide, 2), 7u);
    EXPECT_EQ(Get16(wide, 6), 0xABCDu);
    EXPECT_EQ(Get32(wide, 8), 0u);
  });
}

// ---- grids ---------------------------------------------------------------------------------------

TEST(Grids, OlderGridRecordsCountTheExtraRowAndColumn) {
  struct Case {
    unsigned size;
    std::uint32_t at42, at22, at26;
    unsigned a, b, wideA, wideB;
  };
  // A non-zero value at 26 adds one to the count at 6, and one at 22 adds one to the count at 8,
  // so 3 and 4 become 4 and 5 when both are set. A non-zero value at 42 switches this off, but
  // only where the record holds that field: with 46 bytes the 9 counts, with 44 it is cut off and
  // the counts grow.
  const Case cases[] = {
      {42, 0, 1, 1, 3, 4, 4, 5},   {42, 0, 0, 1, 3, 4, 4, 4},  {42, 0, 1, 0, 3, 4, 3, 5},
      {46, 0, 1, 1, 3, 4, 4, 5},   {46, 9, 1, 1, 3, 4, 3, 4},  {44, 9, 1, 1, 3, 4, 4, 5},
  };
  for (const Case& c : cases) {
    Arena arena;
    unsigned char* r = arena.Record(c.size, 46);
    Put16(r, 6, c.a);
    Put16(r, 8, c.b);
    Put32(r, 22, c.at22);
    Put32(r, 26, c.at26);
    Put32(r, 42, c.at42);
    WithCopy(K::GridRecord, r, kLevel, [&](const unsigned char* wide) {
      EXPECT_EQ(Get16(wide, 6), c.wideA) << "size " << c.size << " at42 " << c.at42;
      EXPECT_EQ(Get16(wide, 8), c.wideB) << "size " << c.size << " at42 " << c.at42;
    });
  }
}

TEST(Grids, OlderRowsDeriveTheirCellCountFromTheGrid) {
  Arena arena;
  unsigned char* grid = arena.Record(72);
  Put16(grid, 12, 3);  // G's count at 12: the last row is index 2
  Put16(grid, 22, 2);  // G's count at 22
  constexpr unsigned kB = 4;
  // Cells: enough host elements for the largest row, some of them null.
  std::vector<const void*> cells;
  // Elements 1, 4 and 7 are null. Each must stay null in its place and must not end the row or
  // shift the cells behind it.
  for (unsigned i = 0; i < 8; ++i) cells.push_back(i % 3 == 1 ? nullptr : arena.Record(34));
  const void* cellArray = arena.Array(cells);
  std::vector<const void*> rows;
  for (unsigned i = 0; i < 4; ++i) {
    // Rows of 20 bytes end before the count at 20, so it has to be derived. The fourth row has 24
    // bytes and brings its own.
    unsigned char* row = arena.Record(i == 3 ? 24 : 20);
    PutPtr(row, 8, cellArray);
    if (i == 3) Put32(row, 20, 5);
    rows.push_back(row);
  }
  unsigned char* r = arena.Record(46);
  Put16(r, 6, 4);
  Put16(r, 8, kB);
  Put32(r, 42, 1);  // the counts stand as they are
  PutPtr(r, 10, arena.Array(rows));
  // Rows 0 and 1 take the GridRecord's count at 8, which is 4. Row 2 is the last one by the grid
  // object's 3 at 12 and takes 2 * 4 = 8, with the 2 from its count at 22. Row 3 states 5. The
  // grid object reaches the conversion as the last argument of WithCopy.
  const unsigned expected[] = {kB, kB, 2 * kB, 5};
  WithCopy(K::GridRecord, r, kLevel, [&](const unsigned char* wide) {
    ASSERT_NE(wide, nullptr);
    const void* wideRows = GetPtr(wide, 10);
    for (unsigned i = 0; i < 4; ++i) {
      const void* row = GetPtr(wideRows, 4 * i);
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(Get32(row, 20), expected[i]) << "row " << i;
      const void* wideCells = GetPtr(row, 8);
      ASSERT_NE(wideCells, nullptr);
      EXPECT_EQ(BlockSize(wideCells), 4 * expected[i]);
      for (unsigned j = 0; j < expected[i]; ++j)
        EXPECT_EQ(GetPtr(wideCells, 4 * j) == nullptr, cells[j] == nullptr) << i << "," << j;
    }
  }, grid);
}

TEST(Grids, CellValueIsATextOnlyForTextObjects) {
  struct Case {
    int objectType;  // -1: no object
    int valueType;   // of the FieldRecord of a type 0 object; -1: no FieldRecord
    enum { Text, Value, Zero } holds;
  };
  // The field at 18 holds an address or a plain value, and only the object tells which. Type 2
  // means a text. Type 0 depends on its FieldRecord: 10 and 11 mean a text, while 3 or no
  // FieldRecord means a value. For type 1 or no object the copy must have zero, although the host
  // stores 0x5A5A5A5A.
  const Case cases[] = {{2, -1, Case::Text},  {0, 10, Case::Text}, {0, 11, Case::Text},
                        {0, 3, Case::Value},  {0, -1, Case::Value}, {1, -1, Case::Zero},
                        {-1, -1, Case::Zero}};
  for (const Case& c : cases) {
    Arena arena;
    unsigned char* cell = arena.Record(34);
    const char* text = arena.Text("cell text");
    if (c.holds == Case::Text)
      PutPtr(cell, 18, text);
    else
      Put32(cell, 18, 0x5A5A5A5A);
    if (c.objectType >= 0) {
      unsigned char* object = arena.Record(52);
      Put16(object, 22, c.objectType);
      // Type 2 fails without a payload, so it gets a bare ElementListData of 20 bytes. Type 1 has
      // its address passed on as it is, so four bytes will do.
      if (c.objectType == 2) PutPtr(object, 24, arena.Record(20));
      if (c.objectType == 1) PutPtr(object, 24, arena.Bytes(4));
      if (c.objectType == 0) {
        unsigned char* fieldObject = arena.Record(18);
        if (c.valueType >= 0) {
          unsigned char* field = arena.Record(24);
          Put16(field, 16, c.valueType);
          PutPtr(fieldObject, 14, field);
        }
        PutPtr(object, 24, fieldObject);
      }
      PutPtr(cell, 14, object);
    }
    WithCopy(K::GridCellRecord, cell, kLevel, [&](const unsigned char* wide) {
      ASSERT_NE(wide, nullptr);
      std::string where = "object type " + std::to_string(c.objectType) + " value type " + std::to_string(c.valueType);
      if (c.holds == Case::Text) EXPECT_EQ(WideAt(wide, 18), L"cell text") << where;
      if (c.holds == Case::Value) EXPECT_EQ(Get32(wide, 18), 0x5A5A5A5Au) << where;
      if (c.holds == Case::Zero) EXPECT_EQ(Get32(wide, 18), 0u) << where;
    });
  }
}

// ---- hostile shapes --------------------------------------------------------------------------------

TEST(HostileShapes, RecordThatContainsItselfFails) {
  Arena arena;
  unsigned char* field = arena.Record(24);
  unsigned char* data2 = arena.Record(12);
  Put16(field, 10, 2);
  PutPtr(field, 12, data2);
  // This closes the ring: field leads to data2 and data2 back to field. Following it would never
  // end, so the conversion has to give up, and WithCopy checks that the blocks made on the way
  // down are freed.
  PutPtr(data2, 8, field);
  WithCopy(K::FieldRecord, field, kLevel, [](const unsigned char* wide) { EXPECT_EQ(wide, nullptr); });
}

TEST(HostileShapes, NestingDepthIsBounded) {
  // A chain has one FieldRecord and two more records for each pair, so 90 pairs nest 181 deep and
  // 150 pairs 301 deep. The expectation is computed from kMaxRecordDepth and follows a changed
  // limit, but both outcomes are seen only while the limit lies from 181 to 300.
  for (unsigned pairs : {90u, 150u}) {
    Arena arena;
    unsigned char* first = arena.Record(24);
    unsigned char* field = first;
    for (unsigned i = 0; i < pairs; ++i) {
      unsigned char* data2 = arena.Record(12);
      unsigned char* next = arena.Record(24);
      Put16(field, 10, 2);
      PutPtr(field, 12, data2);
      PutPtr(data2, 8, next);
      field = next;
    }
    WithCopy(K::FieldRecord, first, kLevel, [&](const unsigned char* wide) {
      EXPECT_EQ(wide != nullptr, 2 * pairs + 1 <= ansi::kMaxRecordDepth) << pairs;
    });
  }
}

}  // namespace
