// The pieces the tar reader builds on for today's tar writers: pax records, base-256 numbers and
// sparse maps, each checked on its own bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/common/kelpa_exception.h"
#include "engine/archive/header_fields.h"
#include "engine/archive/pax_header.h"
#include "engine/archive/sparse_map.h"
#include "platform/platform.h"

namespace {

// Checks the parsers for tar extensions on raw bytes, then the archive readers on whole archives
// that use those extensions. In the first half, parsed pax records go into layered attributes, and
// sparse maps are checked against the stored size and walked piece by piece. The second half joins
// headers and data into strings, wraps them in a MemoryArchive and compares the entries read back.
// Tests that patch header bytes call Seal afterwards, because the tar checksum covers the whole
// header. Malformed records and headers surface as CKelpaException, while the small parsers for
// numbers, times and lists return false.
std::vector<pax::Record> Parse(const std::string& data) { return pax::ParseRecords(data.data(), data.size()); }

// One record with its length worked out as writers do: the length counts its own digits.
std::string Rec(const std::string& key, const std::string& value) {
  size_t body = key.size() + value.size() + 3;  // blank, '=', newline
  // Starts from a one-digit length and grows until the number plus its own digits agree. For "uid"
  // and "7" the body is 7 and 8 fits at once; a body of 9 tries 10, which would need 11 bytes, and
  // settles on 11.
  size_t length = body + 1;
  while (std::to_string(length).size() + body != length) ++length;
  return std::to_string(length) + " " + key + "=" + value + "\n";
}

TEST(PaxRecords, ReadsRecordsInOrderWithValuesAsBytes) {
  std::string data = "30 mtime=1700000000.123456789\n" + Rec("path", "a=b") + Rec("uid", "7") + Rec("path", "\xc3\xa9");
  // NULs after the last record must be skipped, whereas other trailing bytes make the header
  // damaged, as the "8 uid=7\nX" case below shows.
  data += std::string(40, '\0');  // padding after the last record
  std::vector<pax::Record> r = Parse(data);
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].key, "mtime");
  EXPECT_EQ(r[0].value, "1700000000.123456789");
  EXPECT_EQ(r[1].value, "a=b");  // the first '=' ends the key
  EXPECT_EQ(r[2].value, "7");
  // The UTF-8 bytes come back unchanged: parsing does no character set conversion. That shows only
  // in entry names, further down.
  EXPECT_EQ(r[3].value, "\xc3\xa9");
}

TEST(PaxRecords, MalformedRecordsAreDamagedHeaders) {
  // Some cases carry a second newline so that only the named fault is left. "9uid=77\n\n" really
  // is 9 bytes long and ends in a newline, so nothing but the missing blank can reject it; "8
  // uid7\n\n" does the same for the missing "=".
  const std::vector<std::string> cases = {
      "31 mtime=1700000000.123456789\n",  // the length claims one byte more than there is
      "29 mtime=1700000000.123456789\n",  // one less: the record does not end in a newline
      "x9 uid=7\n",                        // the length is not decimal
      "9uid=77\n\n",                       // no blank after the length
      "8 uid7\n\n",                       // no "="
      "7 =abc\n",                          // empty key
      "3 \n",                              // shorter than its own text
      "8 uid=7\nX",                        // garbage after the last record
      "99999999999999999999999 a=b\n",     // a length beyond any header
  };
  for (const std::string& c : cases) {
    try {
      Parse(c);
      // ADD_FAILURE records the failure without leaving the loop, so the remaining cases still
      // run.
      ADD_FAILURE() << "accepted: " << c;
    } catch (const CKelpaException& e) {
      EXPECT_EQ(e.code, ErrHeaderRead) << c;
      EXPECT_EQ(e.message, "can't read tar header") << c;
    }
  }
}

TEST(PaxRecords, NumbersAndTimes) {
  uint64_t u = 0;
  EXPECT_TRUE(pax::ParseUnsigned("12345678901", u));
  EXPECT_EQ(u, 12345678901u);
  // The last value has 20 digits and exceeds the largest 64-bit number, 18446744073709551615, so
  // it must be refused rather than wrapped. Signs, blanks and trailing letters are refused too.
  for (const char* bad : {"", "-1", "1.5", "12a", " 1", "99999999999999999999"}) EXPECT_FALSE(pax::ParseUnsigned(bad, u)) << bad;
  // Nanoseconds are unsigned and always count forward from the second, so a negative time with a
  // fraction rounds its seconds down: -5.25 becomes -6 seconds plus 750000000 nanoseconds. A
  // negative whole number such as -5 needs no such step.
  struct {
    const char* text;
    int64_t seconds;
    uint32_t nanoseconds;
  } times[] = {
      {"1700000000.999", 1700000000, 999000000},
      {"-5.25", -6, 750000000},  // before 1970 the fraction counts back from the second
      {"-5", -5, 0},
      {"42", 42, 0},
      {"7258118400.123456789", 7258118400, 123456789},  // 2200
      {"1.1234567899", 1, 123456789},                   // past nanoseconds: dropped
  };
  for (const auto& c : times) {
    EntryTime t;
    ASSERT_TRUE(pax::ParseTime(c.text, t)) << c.text;
    EXPECT_EQ(t.seconds, c.seconds) << c.text;
    EXPECT_EQ(t.nanoseconds, c.nanoseconds) << c.text;
  }
  EntryTime t;
  // At least one digit must stand before the point, and the whole text must be used up: ".5" fails
  // the first rule, "1.5x" and "1e9" the second.
  for (const char* bad : {"", "-", ".5", "1.5x", "1e9"}) EXPECT_FALSE(pax::ParseTime(bad, t)) << bad;
}

TEST(PaxRecords, LocalValuesOverGlobalOnesAndEmptyValuesRemove) {
  pax::CAttributes global;
  global.apply(Parse(Rec("path", "glob") + Rec("comment", "git")));
  // The local layer looks through to the global one by pointer, so the global attributes have to
  // outlive it.
  pax::CAttributes local(&global);
  local.apply(Parse(Rec("path", "local") + Rec("comment", "")));
  EXPECT_EQ(*local.find("path"), "local");
  // An empty local value hides the global "comment" instead of falling back to it. The checks on
  // global below show that it keeps its own values.
  EXPECT_EQ(local.find("comment"), nullptr);
  EXPECT_EQ(*global.find("path"), "glob");
  EXPECT_EQ(*global.find("comment"), "git");
  // A later global header reaches the entries after it through their layers.
  global.apply(Parse(Rec("uname", "later") + Rec("path", "")));
  pax::CAttributes next(&global);
  EXPECT_EQ(*next.find("uname"), "later");
  // The empty "path" applied to the global layer removed it there, so a fresh layer finds nothing.
  EXPECT_EQ(next.find("path"), nullptr);
  // Nothing was applied to this layer itself; empty() also takes the global records into account.
  EXPECT_FALSE(next.empty());
  // These two keys may repeat, and each occurrence is appended in order instead of replacing the
  // one before. Offsets and lengths are gathered separately, so apply accepts two offsets with one
  // length.
  local.apply(Parse(Rec("GNU.sparse.offset", "0") + Rec("GNU.sparse.numbytes", "5") + Rec("GNU.sparse.offset", "9")));
  EXPECT_EQ(local.sparseOffsets(), (std::vector<uint64_t>{0, 9}));
  EXPECT_EQ(local.sparseLengths(), (std::vector<uint64_t>{5}));
  // A bad number is reported while the records are applied, not later when the offsets are asked
  // for.
  EXPECT_THROW(local.apply(Parse(Rec("GNU.sparse.offset", "x1"))), CKelpaException);
}

TEST(TarNumbers, OctalAndBase256) {
  struct Case {
    std::string field;
    int64_t value;
  };
  // A set high bit in the first byte selects base 256: big-endian two's complement without that
  // marker bit. In the fourth-byte-from-the-end case, 0x02 with four bytes after it is 2 << 32,
  // and all 0xff bytes give -1. Values too large are capped at 2^62 instead of overflowing. Fields
  // with NULs inside pass an explicit length, since building a string from a plain literal stops
  // at the first NUL.
  const std::vector<Case> cases = {
      {"0000644\0", 0644},
      {" 17 \0\0\0\0", 017},
      {std::string("\x80\0\0\0\0\0\0\0\0\0\0\x05", 12), 5},
      {std::string("\x80\0\0\0\0\0\0\x02\0\0\0\0", 12), int64_t{2} << 32},
      {std::string("\x80\0\0\x01", 4), 1},
      {std::string(8, '\xff'), -1},
      {std::string("\xff\xff\xff\xff\xff\xff\xff\xfe", 8), -2},
      {std::string("\xbf\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff", 12), int64_t{1} << 62},  // capped
  };
  for (const Case& c : cases) {
    EXPECT_EQ(header::TarNumber(reinterpret_cast<const unsigned char*>(c.field.data()),
                                static_cast<int>(c.field.size())), c.value);
  }
}

TEST(SparseMaps, FitsOnlyWhenInOrderInsideTheFileAndAddingUpToTheData) {
  struct Case {
    std::vector<SparseExtent> extents;
    uint64_t realSize, stored;
    bool fits;
  };
  // In the last case the mapped length equals the stored 2 bytes, so only the range check can
  // refuse it. There offset + length wraps round to 1, which would look as if it lay inside the
  // file; the check must not rely on that sum.
  const std::vector<Case> cases = {
      {{{0, 10}, {100, 5}}, 200, 15, true},
      {{{0, 10}, {200, 0}}, 200, 10, true},   // GNU ends a file that ends in a hole this way
      {{}, 0, 0, true},
      {{{0, 10}, {100, 5}}, 104, 15, false},  // past the real size
      {{{0, 10}, {5, 5}}, 200, 15, false},    // overlaps the one before
      {{{100, 5}, {0, 10}}, 200, 15, false},  // out of order
      {{{0, 10}}, 200, 11, false},            // more data stored than mapped
      {{{UINT64_MAX, 2}}, UINT64_MAX, 2, false},
  };
  for (const Case& c : cases) {
    CSparseMap map{c.extents, c.realSize};
    EXPECT_EQ(map.fits(c.stored), c.fits) << c.extents.size() << " " << c.realSize;
  }
}

TEST(SparseMaps, ListAndMapText) {
  std::vector<SparseExtent> list;
  // Numbers are taken in pairs of offset and length, so four of them make two extents. An odd
  // count, an empty item or a trailing comma fails, as the list of bad texts shows.
  ASSERT_TRUE(sparse::ParseList("0,512,4096,10", list));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].offset, 4096u);
  EXPECT_EQ(list[1].length, 10u);
  for (const char* bad : {"0,512,4096", "0,,1,2", "a,1", "", "1,2,"}) {
    std::vector<SparseExtent> out;
    EXPECT_FALSE(sparse::ParseList(bad, out)) << bad;
  }

  sparse::CMapText text;
  // The text gives the extent count, then an offset and a length per extent, one number a line.
  // This block ends after the first of two extents, so feed succeeds while complete() stays false,
  // and the parser keeps its state for the next block.
  std::string block = "2\n0\n5\n";
  ASSERT_TRUE(text.feed(block.data(), block.size()));
  EXPECT_FALSE(text.complete());
  // Once the announced extents are read, the NULs that fill up the block are ignored.
  std::string rest = "100\n7\n" + std::string(20, '\0');
  ASSERT_TRUE(text.feed(rest.data(), rest.size()));
  ASSERT_TRUE(text.complete());
  std::vector<SparseExtent> map = text.take();
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map[1].offset, 100u);
  EXPECT_EQ(map[1].length, 7u);
  for (const char* bad : {"2\nx\n", "\n", "1\n0\0"}) {
    sparse::CMapText t;
    // The + 1 feeds the NUL that ends the text as well. For "1\n0" that puts a NUL where another
    // digit or a newline is due, which must fail.
    EXPECT_FALSE(t.feed(bad, std::char_traits<char>::length(bad) + 1)) << bad;
  }
}

TEST(SparseMaps, LayoutWalksHolesAndDataToTheRealSize) {
  // Extents 10..14 and 14..16 touch, so no empty hole is reported between them, and they stay two
  // pieces. The empty extent at 30 adds no piece of its own; the hole from 16 runs to the real
  // size. The pieces add up: 3 + 7 + 4 + 2 + 14 = 30.
  CSparseMap map{{{0, 3}, {10, 4}, {14, 2}, {30, 0}}, 30};
  sparse::CLayout layout(map);
  std::string shape;
  // A length of zero is the end mark, so a zero-length piece in the middle would cut the walk
  // short.
  for (sparse::CLayout::Piece p = layout.next(); p.length; p = layout.next()) {
    shape += (p.hole ? "h" : "d") + std::to_string(p.length) + " ";
  }
  EXPECT_EQ(shape, "d3 h7 d4 d2 h14 ");
  CSparseMap holeFirst{{{8, 2}}, 12};
  sparse::CLayout second(holeFirst);
  // Each call to next() moves on, so the order of these checks matters: hole 0..8, data 8..10,
  // hole 10..12, then the end mark.
  EXPECT_TRUE(second.next().hole);
  EXPECT_EQ(second.next().length, 2u);
  EXPECT_EQ(second.next().length, 2u);
  EXPECT_EQ(second.next().length, 0u);
}

}  // namespace

// ---- the readers on archives that use them ----------------------------------------------------

#include "tests/support/fixtures.h"
#include "tests/support/reader_test_support.h"

namespace {

using namespace fixture;

// Wraps records in a tar entry of their own: type 'x' describes the next entry, 'g' all entries
// after it.
std::string Pax(char type, const std::string& records) {
  TarFields f;
  f.name = "PaxHeaders/x";
  f.typeFlag = type;
  return TarEntry(f, records);
}

std::string Typed(const std::string& name, char type, const std::string& data, const std::string& link = "") {
  TarFields f;
  f.name = name;
  f.typeFlag = type;
  f.linkName = link;
  return TarEntry(f, data);
}

TEST(TarReaderToday, PaxHeadersAndGnuRecordsDescribeTheNextEntryAndAreNone) {
  // Longer than the 100 bytes the header has for a link target, so it has to travel in a 'K'
  // record.
  const std::string longLink(150, 'k');
  TarFields label;
  label.name = "volume label";
  label.typeFlag = 'V';
  std::string archive =
      Pax('g', Rec("comment", "0123abc") + Rec("uname", "global")) + TarEntry(label, "") +
      Pax('x', Rec("path", "real/n\xc3\xa4me.txt") + Rec("mtime", "1234567890.5") + Rec("uid", "4000000") +
                   Rec("gid", "77") + Rec("size", "3")) +
      TarEntry("cut_name", "abc") +
      Pax('x', Rec("linkpath", "target/of/link") + Rec("uname", "")) + Typed("l", '2', "", "short") +
      LongNameRecord(std::string(120, 'n')) + [&] {
        TarFields k;
        k.name = "././@LongLink";
        k.typeFlag = 'K';
        return TarEntry(k, longLink);
      }() + Typed("h", '1', "", "x") + ZeroBlocks();
  MemoryArchive m(TypeTar, archive);
  std::vector<ReadEntry> e = ReadAll(m.archive);
  // The global header, the volume label, both 'x' headers and the 'L' and 'K' records are consumed
  // on the way to the entry they precede. The long name and long link wait together for the one
  // hard link after them.
  ASSERT_EQ(e.size(), 3u);
  // UTF-8 in the pax header; on Windows in the ANSI code page, which holds this name.
  std::string name;
  ASSERT_TRUE(platform::Utf8ToAnsi("real/n\xc3\xa4me.txt", name));
  EXPECT_EQ(e[0].header.name, name);
  EXPECT_FALSE(e[0].header.nameUnwritable);
  EXPECT_EQ(e[0].data, "abc");
  EXPECT_EQ(e[0].header.mtime, (EntryTime{1234567890, 500000000}));
  EXPECT_EQ(e[0].header.uid, 4000000u);
  EXPECT_EQ(e[0].header.gid, 77u);
  EXPECT_EQ(e[0].header.userName, "global");
  EXPECT_EQ(e[1].header.linkTarget, "target/of/link");
  EXPECT_EQ(e[1].header.userName, "user");  // the empty value takes the global one away
  EXPECT_EQ(e[2].header.name, std::string(120, 'n'));
  EXPECT_EQ(e[2].header.linkTarget, longLink);
  EXPECT_EQ(m.archive.entryCount(), 3);
}

TEST(TarReaderToday, Base256NumbersInTheHeader) {
  TarFields f;
  f.name = "big";
  std::string block = TarHeader(f);
  // uid, size and mtime stand at bytes 108, 124 and 136. 0x2dc6c0 is 3000000, and the trailing
  // 0xfc18 under leading 0xff bytes is -1000.
  Put(block, 108, std::string("\x80\0\0\0\0\x2d\xc6\xc0", 8));                // uid 3000000
  Put(block, 124, std::string("\x80\0\0\0\0\0\0\0\0\0\0\x04", 12));          // size 4
  Put(block, 136, std::string("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xfc\x18", 12));  // -1000
  Seal(block);
  MemoryArchive m(TypeTar, block + Padded("data", 512) + ZeroBlocks());
  std::vector<ReadEntry> e = ReadAll(m.archive);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].header.uid, 3000000u);
  EXPECT_EQ(e[0].data, "data");
  EXPECT_EQ(e[0].header.mtime, (EntryTime{-1000, 0}));  // before 1970, carried
}

// GNU's old form: four extents in the header, more in an extension block.
TEST(TarReaderToday, OldGnuSparseMapWithAnExtensionBlock) {
  TarFields f;
  f.name = "holes";
  f.typeFlag = 'S';
  // The GNU magic decides how the bytes from 345 on are read. With the POSIX magic they are the
  // name prefix, and the sparse map at 386 would be taken for part of a name. The length of 8
  // keeps the final NUL.
  f.magic = std::string("ustar  \0", 8);
  f.size = 6;
  std::string block = TarHeader(f);
  // Each extent takes 24 bytes, 12 for the offset and 12 for the length. These four map one byte
  // each at 0, 100, 200 and 300; with the two bytes in the extension that makes the 6 bytes
  // stored.
  for (int i = 0; i < 4; ++i) {
    Put(block, 386 + i * 24, Octal(i * 100, 11) + std::string(1, '\0'));
    Put(block, 398 + i * 24, Octal(1, 11) + std::string(1, '\0'));
  }
  // This flag announces the extension block between header and data. Without it those 512 bytes
  // would be read as the file's data.
  block[482] = 1;
  Put(block, 483, Octal(1000, 11));
  Seal(block);
  // The zeros after the first pair end the map, and a zero continuation flag in this block means
  // that no other one follows.
  std::string extension(512, '\0');
  Put(extension, 0, Octal(500, 11));
  Put(extension, 12, Octal(2, 11));
  MemoryArchive m(TypeTar, block + extension + Padded("abcdxy", 512) + TarEntry("after", "z") + ZeroBlocks());
  std::vector<ReadEntry> e = ReadAll(m.archive);
  ASSERT_EQ(e.size(), 2u);
  const CEntryHeader& h = e[0].header;
  EXPECT_TRUE(h.sparse);
  EXPECT_EQ(h.realSize, 1000u);
  EXPECT_EQ(h.contentSize(), 1000u);
  ASSERT_EQ(h.sparseMap.size(), 5u);
  EXPECT_EQ(h.sparseMap[4].offset, 500u);
  EXPECT_EQ(h.sparseMap[4].length, 2u);
  // The reader hands out the stored bytes only, without filling in holes, though contentSize() is
  // the full 1000.
  EXPECT_EQ(e[0].data, "abcdxy");
  EXPECT_EQ(e[1].header.name, "after");
}

TEST(TarReaderToday, PaxSparseForms) {
  // Five bytes for offset 0 and three for offset 9995, which ends exactly at the real size of
  // 9998.
  const std::string stored = "startend";
  struct Case {
    const char* what;
    std::string archive;
  };
  // In form 1.0 the map is text at the front of the entry's data, padded to a full block.
  const std::string map10 = Padded("2\n0\n5\n9995\n3\n", 512);
  const Case cases[] = {
      {"0.0", Pax('x', Rec("GNU.sparse.size", "9998") + Rec("GNU.sparse.numblocks", "2") +
                           Rec("GNU.sparse.offset", "0") + Rec("GNU.sparse.numbytes", "5") +
                           Rec("GNU.sparse.offset", "9995") + Rec("GNU.sparse.numbytes", "3") + Rec("path", "s")) +
                  TarEntry("x", stored)},
      {"0.1", Pax('x', Rec("GNU.sparse.size", "9998") + Rec("GNU.sparse.map", "0,5,9995,3") +
                           Rec("GNU.sparse.name", "s")) +
                  TarEntry("GNUSparseFile.1/s", stored)},
      {"1.0", Pax('x', Rec("GNU.sparse.major", "1") + Rec("GNU.sparse.minor", "0") + Rec("GNU.sparse.name", "s") +
                           Rec("GNU.sparse.realsize", "9998")) +
                  TarEntry("GNUSparseFile.1/s", map10 + stored)},
  };
  for (const Case& c : cases) {
    MemoryArchive m(TypeTar, c.archive + TarEntry("after", "z") + ZeroBlocks());
    std::vector<ReadEntry> e = ReadAll(m.archive);
    ASSERT_EQ(e.size(), 2u) << c.what;
    const CEntryHeader& h = e[0].header;
    EXPECT_EQ(h.name, "s") << c.what;
    EXPECT_TRUE(h.sparse) << c.what;
    EXPECT_EQ(h.realSize, 9998u) << c.what;
    // For form 1.0 the map block must be taken off: the entry holds 520 bytes in the archive, but
    // its size is the 8 bytes of real data.
    EXPECT_EQ(h.size, stored.size()) << c.what;
    ASSERT_EQ(h.sparseMap.size(), 2u) << c.what;
    EXPECT_EQ(h.sparseMap[1].offset, 9995u) << c.what;
    EXPECT_EQ(e[0].data, stored) << c.what;
    EXPECT_EQ(e[1].header.name, "after") << c.what;
  }
}

TEST(TarReaderToday, DamagedExtensionsAreDamagedHeaders) {
  std::string overBound = Pax('x', "");
  Put(overBound, 124, Octal(1024 * 1024 + 1, 11));
  Seal(overBound);
  // Each sparse case breaks one rule. "8,5" maps the right 5 bytes but ends at 13 in a file of 10;
  // "0,4" stays inside but leaves one of 5 stored bytes unmapped; the 1.0 text "9" runs out of
  // data before its map is complete. The lying record claims 40 bytes and has 30.
  const std::pair<const char*, std::string> cases[] = {
      {"record length lies", Pax('x', "40 path=lies_about_its_length\n") + TarEntry("x", "")},
      {"over the bound", overBound + std::string(512, 'a')},
      {"bad size value", Pax('x', Rec("size", "12x")) + TarEntry("x", "")},
      {"map past the file", Pax('x', Rec("GNU.sparse.size", "10") + Rec("GNU.sparse.map", "8,5")) + TarEntry("x", "abcde")},
      {"map not adding up", Pax('x', Rec("GNU.sparse.size", "10") + Rec("GNU.sparse.map", "0,4")) + TarEntry("x", "abcde")},
      {"map without a size", Pax('x', Rec("GNU.sparse.map", "0,5")) + TarEntry("x", "abcde")},
      {"1.0 map past the data", Pax('x', Rec("GNU.sparse.major", "1") + Rec("GNU.sparse.realsize", "5")) + TarEntry("x", "9")},
  };
  for (const auto& [what, bytes] : cases) {
    MemoryArchive m(TypeTar, bytes + ZeroBlocks());
    CEntryHeader h;
    try {
      // Extension headers are read within the call that fetches the entry they describe, so the
      // first readHeader already throws.
      m.archive.readHeader(h);
      ADD_FAILURE() << what << ": read as " << h.name;
    } catch (const CKelpaException& e) {
      EXPECT_EQ(e.code, ErrHeaderRead) << what;
      EXPECT_EQ(e.message, "can't read tar header") << what;
    }
  }
}

// The system takes a name up to its first NUL: "..\0x" passes every check on the whole name and
// then opens "..". A NUL inside any name or link target, from any header that can carry one, is
// a damaged header, whatever kind of entry it names.
TEST(HostileNames, ANulInsideAnyNameIsADamagedHeader) {
  // Built from pieces with explicit lengths because a plain literal would end at its first NUL.
  // Each piece is 5 bytes: two dots, NUL, x and a slash.
  const std::string escape = std::string("..\0x/", 5) + std::string("..\0x/", 5) + "escaped";
  auto longRecord = [](char type, const std::string& name) {
    TarFields k;
    k.name = "././@LongLink";
    k.typeFlag = type;
    return TarEntry(k, name);
  };
  // One extent of one byte, matching the "z" stored after it, so the sparse data is in order and
  // only the name can be refused.
  const std::string map10 = Padded("1\n0\n1\n", 512);
  struct Case {
    const char* what;
    int32_t type;
    std::string bytes;
  };
  const Case cases[] = {
      {"pax path of a file", TypeTar, Pax('x', Rec("path", escape)) + TarEntry("x", "abc")},
      {"pax path of a directory", TypeTar, Pax('x', Rec("path", escape)) + Typed("d/", '5', "")},
      {"global pax path", TypeTar, Pax('g', Rec("path", escape)) + TarEntry("x", "abc")},
      {"pax linkpath of a symbolic link", TypeTar, Pax('x', Rec("linkpath", escape)) + Typed("l", '2', "", "t")},
      {"pax linkpath of a hard link", TypeTar, TarEntry("f", "a") + Pax('x', Rec("linkpath", escape)) + Typed("h", '1', "", "f")},
      {"pax path of a hard link", TypeTar, TarEntry("f", "a") + Pax('x', Rec("path", escape)) + Typed("h", '1', "", "f")},
      {"GNU.sparse.name", TypeTar,
       Pax('x', Rec("GNU.sparse.major", "1") + Rec("GNU.sparse.minor", "0") + Rec("GNU.sparse.name", escape) +
                    Rec("GNU.sparse.realsize", "1")) +
           TarEntry("GNUSparseFile.1/s", map10 + "z")},
      {"pax uname", TypeTar, Pax('x', Rec("uname", std::string("ro\0ot", 5))) + TarEntry("x", "abc")},
      {"GNU long name", TypeTar, longRecord('L', escape) + TarEntry("x", "abc")},
      {"GNU long name of a directory", TypeTar, longRecord('L', escape) + Typed("d/", '5', "")},
      {"GNU long link name", TypeTar, longRecord('K', escape) + Typed("l", '2', "", "t")},
      {"cpio name", TypeCpio, CpioEntry(escape, "abc") + CpioTrailer()},
      {"BSD ar name", TypeAr, ArSignature + ArHeader("#1/20", 20) + std::string("..\0x/..\0x/escaped\0\0\0", 20)},
  };
  for (const Case& c : cases) {
    // Only tar ends in zero blocks; the cpio and ar cases bring their own endings.
    WalkResult r = Walk(c.type, c.bytes + (c.type == TypeTar ? ZeroBlocks() : std::string()));
    EXPECT_EQ(r.code, ErrHeaderRead) << c.what;
    EXPECT_EQ(r.message, "can't read tar header") << c.what;
    // The hard link cases first read the ordinary file "f", so the list of names need not be
    // empty. What matters is that the damaged name is not among them.
    for (const std::string& name : r.names) EXPECT_EQ(name.find("escaped"), std::string::npos) << c.what;
  }
  // NULs after a name are padding, as GNU tar writes its long names.
  MemoryArchive padded(TypeTar, longRecord('L', std::string(120, 'n') + std::string(3, '\0')) + TarEntry("x", "") + ZeroBlocks());
  EXPECT_EQ(Names(padded.archive), std::vector<std::string>{std::string(120, 'n')});
}

TEST(ArReaderToday, BsdNamesStandBeforeTheDataAndCountTowardsThePadding) {
  // "#1/21": an odd name length; the 21 + 3 bytes of the member need no padding, the 21 + 0 of
  // the second one a byte.
  std::string first = ArHeader("#1/21", 24) + "a_member_of_odd_name." + "abc";
  std::string second = ArHeader("#1/21", 21) + "second_member_of_odd." + "\n";
  // The member's size of 25 covers a 20-byte name field and 5 bytes of data; being odd, it is
  // followed by a padding newline. The data has a newline of its own, so the check shows that this
  // one is kept and the padding dropped, as are the NULs after "short".
  std::string third = ArHeader("#1/20", 25) + std::string("short\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 20) + "tail\n" + "\n";
  MemoryArchive m(TypeAr, ArSignature + first + second + third + ArMember("last", "z"));
  std::vector<ReadEntry> e = ReadAll(m.archive);
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].header.name, "a_member_of_odd_name.");
  EXPECT_EQ(e[0].data, "abc");
  EXPECT_EQ(e[1].header.name, "second_member_of_odd.");
  EXPECT_EQ(e[1].data, "");
  EXPECT_EQ(e[2].header.name, "short");
  EXPECT_EQ(e[2].data, "tail\n");
  EXPECT_EQ(e[3].header.name, "last");
  // A name of 30 bytes cannot fit in a member of 4. Subtracting it from the size would go below
  // zero, so the header must be refused.
  MemoryArchive bad(TypeAr, ArSignature + ArHeader("#1/30", 4) + "abcd");
  CEntryHeader h;
  EXPECT_THROW(bad.archive.readHeader(h), CKelpaException);
}

}  // namespace
