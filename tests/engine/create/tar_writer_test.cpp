// The tar layout as CTarWriter writes it, checked byte by byte.
#include <gtest/gtest.h>

#include <string>

#include "engine/archive/archive.h"
#include "engine/archive/pax_header.h"
#include "engine/common/type_codes.h"
#include "engine/archive/tar_layout.h"
#include "engine/create/tar_writer.h"
#include "tests/support/memory_file.h"
#include "engine/common/kelpa_exception.h"
#include "tests/support/create_support.h"
#include "tests/support/reader_test_support.h"

using namespace create_test;

namespace {

class ArchiveWriter : public ScratchDir {};

CEntryHeader Entry(const std::string& name, uint32_t size, uint32_t mode = 0100644) {
  CEntryHeader e;
  e.name = name;
  e.size = size;
  e.mode = mode;
  e.mtime = EntryTime{01234567012, 0};
  return e;
}

// Copies the file at path as the writer's current entry, as the create command does.
CTarWriter::FileData CopyFrom(CTarWriter& writer, const std::string& path) {
  int fd = platform::OpenReadDescriptor(path);
  EXPECT_GE(fd, 0) << path;
  CTarWriter::FileData outcome = writer.writeFileData(fd);
  platform::CloseDescriptor(fd);
  return outcome;
}

// Writes one entry whose data file holds data into a plain tar and returns the whole image.
std::string TarOf(const CEntryHeader& entry, const std::string& data, bool paxPathRecords = false) {
  WriteFile("data.bin", data);
  {
    CArchive archive;
    EXPECT_TRUE(archive.open("out.tar", Container::Tar, StreamOptions{}));
    CTarWriter writer(archive);
    writer.paxPathRecords = paxPathRecords;
    writer.writeHeader(entry);
    CopyFrom(writer, "data.bin");
  }
  return ReadFile("out.tar");
}

}  // namespace

TEST_F(ArchiveWriter, WorkedExampleFieldsAndChecksum) {
  CEntryHeader e = Entry("a.txt", 5, 0100666);
  std::string image = TarOf(e, "hello");
  ASSERT_EQ(image.size(), 512u + 512u + 1024u);
  std::string h = image.substr(0, 512);

  EXPECT_EQ(Field(h, 0, 100), std::string("a.txt") + std::string(95, '\0'));
  EXPECT_EQ(Field(h, 100, 8), std::string("100666 \0", 8));
  EXPECT_EQ(Field(h, 108, 8), std::string("000000 \0", 8));
  EXPECT_EQ(Field(h, 116, 8), std::string("000000 \0", 8));
  EXPECT_EQ(Field(h, 124, 12), "          5 ");
  EXPECT_EQ(Field(h, 136, 12), " 1234567012 ");
  EXPECT_EQ(h[156], '\0');
  EXPECT_EQ(Field(h, 157, 100), std::string(100, '\0'));
  EXPECT_EQ(Field(h, 257, 8), std::string("ustar\0"
                                          "00",
                                          8));
  EXPECT_EQ(Field(h, 265, 32), std::string("root") + std::string(28, '\0'));
  EXPECT_EQ(Field(h, 297, 512 - 297), std::string(512 - 297, '\0'));

  // The checksum field: six places padded with blanks, a blank, a NUL; its value is the byte sum
  // with the field itself counted as eight blanks.
  unsigned sum = 8 * ' ';
  for (int i = 0; i < 512; ++i) {
    if (i < 148 || i >= 156) sum += static_cast<unsigned char>(h[i]);
  }
  char expected[9];
  std::snprintf(expected, sizeof expected, "%6o ", sum);
  EXPECT_EQ(Field(h, 148, 8), std::string(expected, 8));
  EXPECT_EQ(TarChecksum(reinterpret_cast<const unsigned char*>(h.data())), sum);

  EXPECT_EQ(image.substr(512, 512), "hello" + std::string(507, '\0'));
  EXPECT_EQ(image.substr(1024), std::string(1024, '\0'));
}

TEST_F(ArchiveWriter, ModeFields) {
  struct Case {
    uint32_t mode;
    std::string field;
  } cases[] = {
      {0666, std::string("   666 \0", 8)},
      {040777, std::string(" 40777 \0", 8)},
      {0100755, std::string("100755 \0", 8)},
  };
  for (const Case& c : cases) {
    std::string image = TarOf(Entry("x", 0, c.mode), "");
    EXPECT_EQ(Field(image, 100, 8), c.field) << std::oct << c.mode;
  }
}

// Ids up to seven octal digits stay in their fields; larger ones leave 0 there and are said
// whole by pax records before the entry, which the reader takes back.
TEST_F(ArchiveWriter, OwnerIdsBeyondSixDigitsStayInTheirFields) {
  struct Case {
    uint32_t id;
    std::string field;
    bool paxRecords;
  } cases[] = {
      {0777777, std::string("777777 \0", 8), false},    {01000000, std::string("1000000\0", 8), false},
      {07654321, std::string("7654321\0", 8), false},   {010000000, std::string("000000 \0", 8), true},
      {0xFFFFFFFF, std::string("000000 \0", 8), true},
  };
  for (const Case& c : cases) {
    CEntryHeader e = Entry("x", 0);
    e.uid = c.id;
    e.gid = c.id;
    const std::string image = TarOf(e, "");
    // The entry's own header is the last block before the end blocks.
    const std::string h = image.substr(image.size() - 1024 - 512, 512);
    EXPECT_EQ(Field(h, 108, 8), c.field) << std::oct << c.id;
    EXPECT_EQ(Field(h, 116, 8), c.field) << std::oct << c.id;
    EXPECT_EQ(Field(h, 124, 12), "          0 ") << "size field untouched";
    const std::string records = pax::RecordText("uid", std::to_string(c.id)) + pax::RecordText("gid", std::to_string(c.id));
    EXPECT_EQ(image.size(), (c.paxRecords ? 1024u : 0u) + 512u + 1024u) << std::oct << c.id;
    if (c.paxRecords) {
      EXPECT_EQ(image[156], 'x');
      EXPECT_EQ(image.substr(512, records.size()), records);
    }
    MemoryArchive m(TypeTar, image);
    CEntryHeader back;
    ASSERT_TRUE(m.archive.readHeader(back));
    EXPECT_EQ(back.uid, c.id);
    EXPECT_EQ(back.gid, c.id);
  }
}

TEST_F(ArchiveWriter, NameLengths) {
  struct Case {
    size_t length;
    size_t longLinkDataBlocks;  // 0: no long-name record
  } cases[] = {{99, 0}, {100, 1}, {511, 1}, {512, 1}, {513, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::string name;
    for (size_t i = 0; i < c.length; ++i) name += static_cast<char>('a' + i % 26);
    std::string image = TarOf(Entry(name, 0), "");
    size_t header = 0;
    if (c.longLinkDataBlocks) {
      std::string link = image.substr(0, 512);
      EXPECT_EQ(Field(link, 0, 100), std::string("././@LongLink") + std::string(87, '\0'));
      EXPECT_EQ(link[156], 'L');
      char size[13];
      std::snprintf(size, sizeof size, "%11lo ", static_cast<unsigned long>(c.length));
      EXPECT_EQ(Field(link, 124, 12), size);
      EXPECT_EQ(Field(link, 100, 8), Field(image, 512 * (1 + c.longLinkDataBlocks) + 100, 8))
          << "the record carries the entry's own mode";
      std::string data = image.substr(512, 512 * c.longLinkDataBlocks);
      EXPECT_EQ(data, name + std::string(data.size() - c.length, '\0'));
      header = 512 * (1 + c.longLinkDataBlocks);
    }
    std::string h = image.substr(header, 512);
    EXPECT_EQ(Field(h, 0, 100),
              name.substr(0, 99) + std::string(100 - std::min<size_t>(99, c.length), '\0'));
    EXPECT_EQ(h[156], '\0');
    EXPECT_EQ(image.size(), header + 512 + 1024);
    std::vector<TarEntry> entries = ParseTar(image);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, name);
  }
}

TEST_F(ArchiveWriter, DataIsPaddedToWholeBlocks) {
  struct Case {
    uint32_t size;
    size_t dataBlocks;
  } cases[] = {{0, 0}, {1, 1}, {511, 1}, {512, 1}, {513, 2}, {10000, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::string data;
    for (uint32_t i = 0; i < c.size; ++i) data += static_cast<char>('A' + i % 31);
    std::string image = TarOf(Entry("f", c.size), data);
    ASSERT_EQ(image.size(), 512 + 512 * c.dataBlocks + 1024);
    EXPECT_EQ(image.substr(512, 512 * c.dataBlocks),
              data + std::string(512 * c.dataBlocks - c.size, '\0'));
  }
}

// The copy is bounded by the size in the header, whatever the file holds by the time it is read.
TEST_F(ArchiveWriter, DataMatchesTheHeaderSizeWhenTheFileChanged) {
  std::string grown = TarOf(Entry("f", 3), "abcdefgh");
  ASSERT_EQ(grown.size(), 512u + 512u + 1024u);
  EXPECT_EQ(grown.substr(512, 512), "abc" + std::string(509, '\0'));

  std::string shrunk = TarOf(Entry("f", 5000), "xyz");
  ASSERT_EQ(shrunk.size(), 512u + 10u * 512u + 1024u);
  EXPECT_EQ(shrunk.substr(512, 5120), "xyz" + std::string(5117, '\0'));
  EXPECT_EQ(ParseTar(shrunk).size(), 1u);
}

TEST_F(ArchiveWriter, EmptyArchiveIsTwoZeroBlocksAndClosingTwiceEndsItOnce) {
  CArchive archive;
  ASSERT_TRUE(archive.open("empty.tar", Container::Tar, StreamOptions{}));
  CTarWriter writer(archive);
  EXPECT_TRUE(writer.finish());
  EXPECT_TRUE(writer.finish());
  EXPECT_EQ(ReadFile("empty.tar"), std::string(1024, '\0'));
}

TEST_F(ArchiveWriter, ArchiveThatNeverOpenedWritesNothing) {
  {
    CArchive never;
    CTarWriter writer(never);
  }
  {
    CArchive failed;
    EXPECT_FALSE(failed.open("missing_dir/x.tar", Container::Tar, StreamOptions{}));
    CTarWriter writer(failed);
  }
  EXPECT_FALSE(Exists("missing_dir/x.tar"));
}

TEST_F(ArchiveWriter, SingleFileKindWritesDataOnly) {
  WriteFile("one", "first file\n");
  WriteFile("two", std::string(700, 'z'));
  {
    CArchive archive;
    ASSERT_TRUE(archive.open("out.gz", Container::None, StreamOptions{CompressionCode::Gzip}));
    CTarWriter writer(archive);
    writer.writeHeader(Entry("one", 11));
    EXPECT_EQ(archive.current().name, "one");
    CopyFrom(writer, "one");
    writer.writeHeader(Entry("two", 700));
    EXPECT_EQ(archive.current().name, "two");
    CopyFrom(writer, "two");
  }
  EXPECT_EQ(Gunzip("out.gz"), "first file\n" + std::string(700, 'z'));

  WriteFile("three", "abc");
  {
    CArchive archive;
    ASSERT_TRUE(archive.open("out.raw", Container::None, StreamOptions{}));
    CTarWriter writer(archive);
    writer.writeHeader(Entry("three", 3));
    CopyFrom(writer, "three");
  }
  EXPECT_EQ(ReadFile("out.raw"), "abc");
}

TEST_F(ArchiveWriter, ShortWritesThrowTheirMessages) {
  WriteFile("data.bin", std::string(2000, 'd'));
  std::string longName(150, 'n');
  struct Case {
    int capacity;
    std::string name;
    const char* message;
  } cases[] = {
      {100, "short", msg::HeaderWrite},           {600, longName, msg::LongLinkWrite},
      {1024 + 100, longName, msg::HeaderWrite},   {512 + 1000, "short", msg::DataWrite},
      {512 + 2000 + 10, "short", msg::DataWrite},  // the padding falls short
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    CArchive archive;
    auto stream = std::make_unique<CMemoryFile>();
    stream->writeCapacity = c.capacity;
    archive.attach(std::move(stream), {Container::Tar, CompressionCode::None});
    CTarWriter writer(archive);
    try {
      writer.writeHeader(Entry(c.name, 2000));
      CopyFrom(writer, "data.bin");
      ADD_FAILURE() << "no exception";
    } catch (const CKelpaException& e) {
      EXPECT_EQ(e.code, ErrArchiveWrite);
      EXPECT_EQ(e.message, c.message);
    }
  }
}

// The entry gets exactly the size its header announced whatever the file does meanwhile: a file
// that shrank is filled with zeros, one that grew is cut, one whose reads fail is zeros from
// there; the outcome says which, and the archive reads to its end.
TEST_F(ArchiveWriter, FileThatChangesKeepsTheLayoutAndSaysHow) {
  std::filesystem::create_directory("folder");
  WriteFile("five", "12345");
  WriteFile("block", std::string(512, 'b'));
  WriteFile("big", std::string(70000, 'g'));
  struct Case {
    const char* path;
    uint32_t announced;
    CTarWriter::FileData outcome;
    std::string data;
  } cases[] = {
      {"five", 5, CTarWriter::FileData::Complete, "12345"},
      {"five", 8, CTarWriter::FileData::Shrank, std::string("12345\0\0\0", 8)},
      {"five", 3, CTarWriter::FileData::Grew, "123"},
      {"five", 0, CTarWriter::FileData::Grew, ""},
      {"block", 512, CTarWriter::FileData::Complete, std::string(512, 'b')},
      {"big", 65536, CTarWriter::FileData::Grew, std::string(65536, 'g')},
      {"big", 70000, CTarWriter::FileData::Complete, std::string(70000, 'g')},
#ifndef _WIN32
      {"folder", 10, CTarWriter::FileData::ReadFailed, std::string(10, '\0')},  // opens, reads fail
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + std::to_string(c.announced));
    {
      CArchive archive;
      ASSERT_TRUE(archive.open("out.tar", Container::Tar, StreamOptions{}));
      CTarWriter writer(archive);
      writer.writeHeader(Entry("entry", c.announced));
      EXPECT_EQ(CopyFrom(writer, c.path), c.outcome);
    }
    std::vector<TarEntry> entries = ParseTar(ReadFile("out.tar"));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].data, c.data);
  }
}

// Names with a byte above 0x7F, when names are UTF-8: a pax header with one "path" record comes
// first, then the long-name record when the name needs one, then the entry's own header.
TEST_F(ArchiveWriter, PaxPathRecordBeforeTheEntryForNamesAboveAscii) {
  const std::string cafe = "Caf\xC3\xA9.pdf";
  std::string longName;
  for (int i = 0; i < 100; ++i) longName += "\xD0\x96";  // 100 x Ж, 200 bytes
  longName += std::string(46, 'x') + ".pdf";            // 150 characters
  struct Case {
    std::string name;
    bool pax;
    bool expectPax;
    bool expectLongLink;
  } cases[] = {
      {"plain.pdf", true, false, false},
      {cafe, false, false, false},  // names in a code page: as before, byte for byte
      {cafe, true, true, false},
      {"dir/\xE5\xA0\xB1\xE5\x91\x8A.pdf", true, true, false},
      {"\xF0\x9F\x93\x84 notes.txt", true, true, false},
      {longName, true, true, true},
      {std::string(120, 'a'), true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.name) + (c.pax ? " pax" : ""));
    CEntryHeader e = Entry(c.name, 3, 0100644);
    const std::string image = TarOf(e, "abc", c.pax);
    size_t at = 0;
    if (c.expectPax) {
      const std::string h = image.substr(at, 512);
      const std::string record = pax::PathRecord(c.name);
      EXPECT_EQ(h[156], 'x');
      EXPECT_EQ(Field(h, 0, 100), (pax::HeaderName(c.name) + std::string(100, '\0')).substr(0, 100));
      char size[13];
      std::snprintf(size, sizeof size, "%11lo ", static_cast<unsigned long>(record.size()));
      EXPECT_EQ(Field(h, 124, 12), size);
      EXPECT_EQ(Field(h, 100, 8), std::string("100644 \0", 8)) << "the entry's own mode";
      EXPECT_EQ(TarChecksum(reinterpret_cast<const unsigned char*>(h.data())),
                std::stoul(Field(h, 148, 7), nullptr, 8));
      EXPECT_EQ(image.substr(at + 512, record.size()), record);
      const size_t blocks = (record.size() + 511) / 512;
      EXPECT_EQ(image.substr(at + 512 + record.size(), blocks * 512 - record.size()),
                std::string(blocks * 512 - record.size(), '\0'));
      at += 512 + blocks * 512;
    }
    if (c.expectLongLink) {
      EXPECT_EQ(image[at + 156], 'L');
      EXPECT_EQ(image.substr(at + 512, c.name.size()), c.name);
      at += 512 + (c.name.size() + 511) / 512 * 512;
    }
    const std::string h = image.substr(at, 512);
    EXPECT_EQ(h[156], '\0');
    EXPECT_EQ(Field(h, 0, 99), (c.name + std::string(99, '\0')).substr(0, 99));
    EXPECT_EQ(image.substr(at + 512, 3), "abc");
    EXPECT_EQ(image.size(), at + 512 + 512 + 1024) << "nothing else in the archive";
  }
}

// The entry's 64-bit size and its times before 1970 and after 2106 through the writer's layout:
// octal where eleven digits hold the value, base 256 where they do not (as GNU tar writes), and
// the tar reader takes the block back as it was meant. The header keeps whole seconds.
TEST_F(ArchiveWriter, LargeSizesAndFarTimesThroughTheLayout) {
  constexpr uint64_t FiveGiB = uint64_t{5} << 30;
  struct {
    uint64_t size;
    EntryTime mtime;
    std::string sizeField;
    std::string mtimeField;
  } cases[] = {
      {FiveGiB, EntryTime{-315619200, 250000000}, "50000000000 ",
       std::string("\xff\xff\xff\xff\xff\xff\xff\xff\xed\x30\x08\x80", 12)},  // 1960
      {FiveGiB, EntryTime{7258118400, 123456789}, "50000000000 ", "66047414400 "},       // 2200
      {uint64_t{9} << 30, EntryTime{0, 0}, std::string("\x80\0\0\0\0\0\0\x02\x40\0\0\0", 12),
       "          0 "},
  };
  for (const auto& c : cases) {
    CEntryHeader e = Entry("far", 0);
    e.size = c.size;
    e.mtime = c.mtime;
    unsigned char block[tar::BlockSize];
    BuildTarHeader(e, block);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block) + tar::SizeOffset, 12), c.sizeField);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block) + tar::MtimeOffset, 12), c.mtimeField);
    MemoryArchive m(TypeTar, std::string(reinterpret_cast<char*>(block), tar::BlockSize));
    CEntryHeader back;
    ASSERT_TRUE(m.archive.readHeader(back));
    EXPECT_EQ(back.size, c.size);
    EXPECT_EQ(back.mtime, (EntryTime{c.mtime.seconds, 0}));
    EXPECT_EQ(back.kind, EntryKind::regular);
  }
}

namespace {

// The header blocks and record data of a tar image, in order, up to the end blocks.
struct Block {
  std::string header;
  std::string data;
};

std::vector<Block> Blocks(const std::string& image) {
  std::vector<Block> blocks;
  for (size_t at = 0; at + 512 <= image.size();) {
    const std::string h = image.substr(at, 512);
    if (h == std::string(512, '\0')) break;
    const uint64_t size = std::stoull(Field(h, 124, 12), nullptr, 8);
    const uint64_t padded = (size + 511) / 512 * 512;
    blocks.push_back({h, image.substr(at + 512, static_cast<size_t>(size))});
    at += 512 + static_cast<size_t>(padded);
  }
  return blocks;
}

std::string Records(std::initializer_list<std::pair<const char*, std::string>> records) {
  std::string text;
  for (const auto& r : records) text += pax::RecordText(r.first, r.second);
  return text;
}

}  // namespace

// Every kind of entry in its own header: the type flag, the link target in its field (or whole
// in a 'K' record before the header when it holds 100 bytes or more), a device's numbers; none of
// them needs a pax header. The tar reader takes each back as it was.
TEST_F(ArchiveWriter, EveryKindWithItsTypeTargetAndDevice) {
  const std::string longTarget(150, 't');
  struct Case {
    EntryKind kind;
    std::string target;
    uint32_t major, minor;
    char type;
    std::string linkField, majorField, minorField;
  } cases[] = {
      {EntryKind::symbolicLink, "../f", 0, 0, '2', "../f", std::string(8, '\0'), std::string(8, '\0')},
      {EntryKind::symbolicLink, longTarget, 0, 0, '2', longTarget.substr(0, 99), std::string(8, '\0'), std::string(8, '\0')},
      {EntryKind::hardLink, "dir/first", 0, 0, '1', "dir/first", std::string(8, '\0'), std::string(8, '\0')},
      {EntryKind::fifo, "", 0, 0, '6', "", std::string(8, '\0'), std::string(8, '\0')},
      {EntryKind::characterDevice, "", 1, 3, '3', "", std::string("000001 \0", 8), std::string("000003 \0", 8)},
      {EntryKind::blockDevice, "", 259, 65536, '4', "", std::string("000403 \0", 8), std::string("200000 \0", 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + (" " + c.target.substr(0, 10)));
    CEntryHeader e = Entry("x", 0, 0777);
    e.kind = c.kind;
    e.linkTarget = c.target;
    e.devMajor = c.major;
    e.devMinor = c.minor;
    const std::vector<Block> blocks = Blocks(TarOf(e, ""));
    const bool longLink = c.target.size() >= 100;
    ASSERT_EQ(blocks.size(), longLink ? 2u : 1u);
    if (longLink) {
      EXPECT_EQ(blocks[0].header[156], 'K');
      EXPECT_EQ(Field(blocks[0].header, 0, 14), std::string("././@LongLink\0", 14));
      EXPECT_EQ(Field(blocks[0].header, 157, 100), std::string(100, '\0')) << "a record is no link";
      EXPECT_EQ(blocks[0].data, c.target);
    }
    const std::string& h = blocks.back().header;
    EXPECT_EQ(h[156], c.type);
    EXPECT_EQ(Field(h, 157, 100), c.linkField + std::string(100 - c.linkField.size(), '\0'));
    EXPECT_EQ(Field(h, 329, 8), c.majorField);
    EXPECT_EQ(Field(h, 337, 8), c.minorField);
    MemoryArchive m(TypeTar, TarOf(e, ""));
    CEntryHeader back;
    ASSERT_TRUE(m.archive.readHeader(back));
    EXPECT_EQ(back.kind, c.kind);
    EXPECT_EQ(back.linkTarget, c.target);
    EXPECT_EQ(back.devMajor, c.major);
    EXPECT_EQ(back.devMinor, c.minor);
  }
}

// The owner's names: the user's and the group's as the entry names them; "root" where the entry
// names no user and its user is 0 (what every Windows entry is), nothing for another user
// without a name, whom a reader then knows by number.
TEST_F(ArchiveWriter, OwnerNames) {
  struct Case {
    uint32_t uid;
    std::string user, group, userField, groupField;
  } cases[] = {
      {0, "", "", "root", ""},
      {1234, "", "", "", ""},
      {1, "daemon", "daemon", "daemon", "daemon"},
      {0, "root", "wheel", "root", "wheel"},
  };
  for (const Case& c : cases) {
    CEntryHeader e = Entry("x", 0);
    e.uid = c.uid;
    e.userName = c.user;
    e.groupName = c.group;
    const std::string h = TarOf(e, "").substr(0, 512);
    EXPECT_EQ(Field(h, 265, 32), c.userField + std::string(32 - c.userField.size(), '\0')) << c.uid;
    EXPECT_EQ(Field(h, 297, 32), c.groupField + std::string(32 - c.groupField.size(), '\0')) << c.uid;
  }
}

// A pax header only where a field cannot say what the entry holds, with exactly the records it
// needs; the time's fraction goes into it whenever it is there anyway, never on its own. An
// entry that needs none is written as it always was: one header block.
TEST_F(ArchiveWriter, PaxRecordsOnlyWhereAFieldCannotHoldTheValue) {
  const std::string longOwner(32, 'o');
  struct Case {
    const char* label;
    uint64_t size;
    EntryTime mtime;
    uint32_t uid;
    std::string user;
    std::string records;  // empty: no pax header
  } cases[] = {
      {"plain", 5, {1700000000, 0}, 0, "", ""},
      {"a fraction alone", 5, {1700000000, 500000000}, 0, "", ""},
      {"the last octal second", 5, {(int64_t{1} << 33) - 1, 0}, 0, "", ""},
      {"2242 and later", 5, {int64_t{1} << 33, 0}, 0, "", Records({{"mtime", "8589934592"}})},
      {"1960 with its fraction", 5, {-305121600, 250000000}, 0, "", Records({{"mtime", "-305121599.75"}})},
      {"one second before 1970", 5, {-1, 0}, 0, "", Records({{"mtime", "-1"}})},
      {"8 GiB less one", (uint64_t{8} << 30) - 1, {1700000000, 0}, 0, "", ""},
      {"8 GiB, the fraction along", uint64_t{8} << 30, {1700000000, 120000000},
       0, "", Records({{"size", "8589934592"}, {"mtime", "1700000000.12"}})},
      {"a user beyond seven digits", 5, {1700000000, 0}, 010000000, "", Records({{"uid", "2097152"}})},
      {"a 31-byte name", 5, {1700000000, 0}, 0, longOwner.substr(0, 31), ""},
      {"a 32-byte name", 5, {1700000000, 1}, 0, longOwner, Records({{"uname", longOwner}, {"mtime", "1700000000.000000001"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CEntryHeader e = Entry("f", 0);
    e.size = c.size;
    e.mtime = c.mtime;
    e.uid = c.uid;
    e.userName = c.user;
    {
      CArchive archive;
      ASSERT_TRUE(archive.open("out.tar", Container::Tar, StreamOptions{}));
      CTarWriter writer(archive);
      writer.writeHeader(e);
    }
    const std::string image = ReadFile("out.tar");
    if (c.records.empty()) {
      EXPECT_EQ(image.size(), 512u + 1024u) << "one header block";
      EXPECT_NE(image[156], 'x');
    } else {
      ASSERT_GE(image.size(), 1024u);
      EXPECT_EQ(image[156], 'x');
      EXPECT_EQ(image.substr(512, c.records.size()), c.records);
      EXPECT_EQ(std::stoull(Field(image, 124, 12), nullptr, 8), c.records.size());
    }
    // The reader takes the whole entry back from the records and the fields.
    MemoryArchive m(TypeTar, image);
    CEntryHeader back;
    ASSERT_TRUE(m.archive.readHeader(back));
    EXPECT_EQ(back.size, c.size);
    EXPECT_EQ(back.uid, c.uid);
    EXPECT_EQ(back.userName, c.user.empty() && c.uid == 0 ? "root" : c.user);
    const bool fractionKept = !c.records.empty();
    EXPECT_EQ(back.mtime, (EntryTime{c.mtime.seconds, fractionKept ? c.mtime.nanoseconds : 0u}));
  }
}

// A sparse file in the pax 1.0 form: a pax header with the GNU.sparse records (major 1, minor 0,
// the real name, the real size), a header of type '0' under a stand-in name in a folder of its
// own, whose data is the map (count, then offset and length of each run, a line each, padded to
// a block) followed by the runs, read from where they stand in the file.
TEST_F(ArchiveWriter, SparseFileInThePax10Form) {
  std::string file(300000, '\0');
  file.replace(0, 3, "abc");
  file.replace(200000, 5, "vwxyz");
  WriteFile("data.bin", file);
  CEntryHeader e = Entry("dir/s", 0);
  e.sparse = true;
  e.realSize = file.size();
  e.sparseMap = {{0, 3}, {200000, 5}, {300000, 0}};
  e.size = 8;
  std::string image;
  {
    CArchive archive;
    ASSERT_TRUE(archive.open("out.tar", Container::Tar, StreamOptions{}));
    CTarWriter writer(archive);
    writer.writeHeader(e);
    EXPECT_EQ(CopyFrom(writer, "data.bin"), CTarWriter::FileData::Complete);
  }
  image = ReadFile("out.tar");
  const std::vector<Block> blocks = Blocks(image);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].header[156], 'x');
  EXPECT_EQ(blocks[0].data, Records({{"GNU.sparse.major", "1"},
                                     {"GNU.sparse.minor", "0"},
                                     {"GNU.sparse.name", "dir/s"},
                                     {"GNU.sparse.realsize", "300000"}}));
  const std::string& h = blocks[1].header;
  EXPECT_EQ(Field(h, 0, 25), std::string("dir/GNUSparseFile.0/s\0\0\0\0", 25));
  EXPECT_EQ(h[156], '0');
  const std::string map = "3\n0\n3\n200000\n5\n300000\n0\n";
  EXPECT_EQ(blocks[1].data, map + std::string(512 - map.size(), '\0') + "abcvwxyz");
  // GNU tar and bsdtar read it back (tests/interop); so does the tar reader, holes and all.
  MemoryArchive m(TypeTar, image);
  CEntryHeader back;
  ASSERT_TRUE(m.archive.readHeader(back));
  EXPECT_EQ(back.name, "dir/s");
  EXPECT_TRUE(back.sparse);
  EXPECT_EQ(back.contentSize(), 300000u);
  EXPECT_EQ(back.size, 8u);
}

// A time as the writer's records say it, and back through the reader's parse: the value before
// 1970 counts back from 0 (seconds -6 and 0.75 after them are -5.25), as GNU tar writes it.
TEST(PaxTimeValue, WrittenAndReadBack) {
  struct Case {
    EntryTime time;
    const char* text;
  } cases[] = {
      {{0, 0}, "0"},
      {{1700000000, 0}, "1700000000"},
      {{1700000000, 100000000}, "1700000000.1"},
      {{1700000000, 123456789}, "1700000000.123456789"},
      {{1, 1}, "1.000000001"},
      {{-1, 0}, "-1"},
      {{-1, 500000000}, "-0.5"},
      {{-6, 750000000}, "-5.25"},
      {{-305121600, 250000000}, "-305121599.75"},
      {{INT64_MIN + 1, 0}, "-9223372036854775807"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pax::TimeValue(c.time), c.text);
    EntryTime back;
    if (c.time.seconds >= -(int64_t{1} << 62)) {
      ASSERT_TRUE(pax::ParseTime(c.text, back)) << c.text;
      EXPECT_EQ(back, c.time) << c.text;
    }
  }
}
