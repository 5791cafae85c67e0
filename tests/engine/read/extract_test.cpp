// ExtractEntry, ExtractArchive, ListArchive and the progress notifications.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <zlib.h>

#include "engine/archive/tar_layout.h"
#include "engine/common/command_options.h"
#include "engine/common/progress.h"
#include "tests/support/fixtures.h"
#include "engine/read/read_commands.h"
#include "tests/support/reader_test_support.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/text_files.h"
#include "platform/platform.h"

using namespace fixture;

namespace {

// Records every notification; answers "cancel" to the one numbered cancelAt.
class RecordingSink : public IProgressSink {
public:
  struct Note {
    unsigned phase;
    ProgressInfo info;
  };
  bool notify(unsigned phase, const ProgressInfo& info) override {
    notes.push_back({phase, info});
    return static_cast<int>(notes.size()) - 1 == cancelAt;
  }
  std::vector<unsigned> phases() const {
    std::vector<unsigned> p;
    for (const Note& n : notes) p.push_back(n.phase);
    return p;
  }
  std::vector<uint32_t> bytesDone() const {
    std::vector<uint32_t> b;
    for (const Note& n : notes) b.push_back(n.info.bytesDone);
    return b;
  }
  std::vector<Note> notes;
  int cancelAt = -1;
};

struct Command {
  Command() : context(output) {}
  std::ostringstream output;
  CCommandOptions options;
  CCommandContext context;
  RecordingSink sink;
  void withProgress() { context.progress = &sink; }
};

// One entry read from an in-memory archive, ready to be extracted.
struct OneEntry {
  explicit OneEntry(int32_t type, const std::string& bytes) : m(type, bytes) {
    EXPECT_TRUE(m.archive.readHeader(header));
  }
  MemoryArchive m;
  CEntryHeader header;
};

bool IsZero(const char* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (bytes[i]) return false;
  }
  return true;
}

}  // namespace

TEST(ExtractEntry, SmallEntryNotifiesStartAndEnd) {
  CScratchDir dir;
  TarFields f;
  f.name = "e";
  f.mode = 0100444;
  f.mtime = 1700000000;
  const std::string bytes = TarEntry(f, "");
  OneEntry e(TypeTar, bytes + ZeroBlocks());
  Command c;
  c.withProgress();
  std::string dest = dir / "sub/e";
  ASSERT_TRUE(ExtractEntry(c.options, c.context, e.m.archive, dest));
  EXPECT_EQ(c.sink.phases(), (std::vector<unsigned>{0, 2}));
  EXPECT_EQ(ReadFile(dest), "");

  const ProgressInfo& info = c.sink.notes[0].info;
  EXPECT_EQ(info.entrySize, 0u);
  EXPECT_EQ(info.bytesDone, 0u);
  EXPECT_STREQ(info.sourcePath, "memory.tar");
  EXPECT_EQ(std::string(info.destPath), dest);
  EXPECT_EQ(info.packedSize, 0u);
  // The header's checksum as it was read, for callers that show it.
  EXPECT_EQ(info.checksum, TarChecksum(reinterpret_cast<const unsigned char*>(bytes.data())));
  EXPECT_EQ(info.systemType, 0u);
  EXPECT_EQ(info.ratioPerMille, 0u);
  EXPECT_EQ(info.dosDate, DosDate(1700000000));
  EXPECT_EQ(info.dosTime, DosTime(1700000000));
  EXPECT_EQ(std::string(info.attributeText, 8), std::string("---R\0\0\0\0", 8));
  EXPECT_EQ(std::string(info.typeText, 8), std::string("-tar-\0\0\0", 8));
  EXPECT_TRUE(IsZero(info.reserved1, 3));
  EXPECT_TRUE(IsZero(info.reserved2, 3));
}

// The check field of a cpio header reaches the progress record as it was read: the sum of the
// data in the crc variant (which the data matched), whatever it holds in the newc one.
TEST(ExtractEntry, ProgressCarriesTheCpioCheckField) {
  const std::string data = "abc";
  const uint32_t sum = 'a' + 'b' + 'c';
  struct Case {
    const char* magic;
    uint32_t check;
  } cases[] = {{"070702", sum}, {"070701", 0}, {"070701", 77}};
  for (const Case& k : cases) {
    CScratchDir dir;
    CpioFields f;
    f.magic = k.magic;
    f.check = k.check;
    OneEntry e(TypeCpio, CpioEntry("c", data, f) + CpioTrailer());
    Command c;
    c.withProgress();
    ASSERT_TRUE(ExtractEntry(c.options, c.context, e.m.archive, dir / "c")) << k.magic;
    ASSERT_FALSE(c.sink.notes.empty());
    EXPECT_EQ(c.sink.notes[0].info.checksum, k.check) << k.magic << " " << k.check;
  }
}

TEST(ExtractEntry, NotifiesOncePerFullBuffer) {
  CScratchDir dir;
  std::string data(70000, 'x');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  OneEntry e(TypeTar, TarEntry("big", data) + ZeroBlocks());
  Command c;
  c.withProgress();
  ASSERT_TRUE(ExtractEntry(c.options, c.context, e.m.archive, dir / "big"));
  EXPECT_EQ(c.sink.phases(), (std::vector<unsigned>{0, 1, 1, 2}));
  EXPECT_EQ(c.sink.bytesDone(), (std::vector<uint32_t>{0, 65536, 70000, 70000}));
  EXPECT_EQ(c.sink.notes[1].info.entrySize, 70000u);
  EXPECT_EQ(ReadFile(dir / "big"), data);
}

TEST(ExtractEntry, CancelEndsTheCommandAndKeepsWhatWasWritten) {
  struct {
    int cancelAt;
    bool fileExists;
    size_t written;
  } cases[] = {{0, false, 0}, {1, true, 65536}, {3, true, 70000}};
  for (const auto& k : cases) {
    CScratchDir dir;
    OneEntry e(TypeTar, TarEntry("big", std::string(70000, 'c')) + ZeroBlocks());
    Command c;
    c.withProgress();
    c.sink.cancelAt = k.cancelAt;
    try {
      ExtractEntry(c.options, c.context, e.m.archive, dir / "big");
      ADD_FAILURE() << "no exception at " << k.cancelAt;
    } catch (const CKelpaException& x) {
      EXPECT_EQ(x.code, ErrCancelled);
      EXPECT_EQ(x.message, "Cancel button was pushed.");
    }
    EXPECT_EQ(Exists(dir / "big"), k.fileExists) << k.cancelAt;
    if (k.fileExists) {
      EXPECT_EQ(ReadFile(dir / "big").size(), k.written) << k.cancelAt;
    }
  }
}

TEST(ExtractEntry, SetsTimesAndPermissionBits) {
  CScratchDir dir;
  TarFields f;
  f.name = "ro";
  f.mode = 0104555;  // setuid and no write bit
  f.mtime = 1500000000;
  std::string block = TarHeader(f);
  Put(block, 345, Octal(1400000000, 11));  // access time
  f.size = 3;
  OneEntry e(TypeTar, TarEntry(f, "abc"));
  Command c;
  ASSERT_TRUE(ExtractEntry(c.options, c.context, e.m.archive, dir / "ro"));
  platform::FileStatus st;
  ASSERT_TRUE(platform::GetFileStatus(dir / "ro", st));
  EXPECT_EQ(st.mtime, 1500000000);
  EXPECT_EQ(st.mode & 0200, 0u);  // read-only on both targets
#ifndef _WIN32
  EXPECT_EQ(st.mode & 07777, 0555u);
#endif
}

// A recorded time of 0 is 1970-01-01 (and one before 1970 is kept); only an entry whose format
// records no time (a single compressed file with none stored) gets the time of the extraction.
TEST(ExtractEntry, OnlyAnUnrecordedTimeBecomesNow) {
  for (int64_t stored : {int64_t{0}, int64_t{-86400}}) {
    CScratchDir dir;
    TarFields f;
    f.name = "t";
    std::string block = TarHeader(f);
    if (stored == 0) {
      Put(block, 136, "00000000000 ");
    } else {
      Put(block, 136, std::string("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xae\x80", 12));  // -86400
    }
    Seal(block);
    OneEntry e(TypeTar, block + Padded("", 512));
    Command c;
    ASSERT_TRUE(ExtractEntry(c.options, c.context, e.m.archive, dir / "t"));
    platform::FileStatus st;
    ASSERT_TRUE(platform::GetFileStatus(dir / "t", st));
#ifdef _WIN32
    if (stored < 0) continue;  // the C runtime's status has no time before 1970
#endif
    EXPECT_EQ(st.mtime, stored);
  }
  CScratchDir dir;
  OneEntry e(TypeGzip, "gz");
  Command c;
  int64_t before = platform::CurrentTime();
  ASSERT_FALSE(e.header.mtime.has_value());
  ASSERT_TRUE(ExtractEntry(c.options, c.context, e.m.archive, dir / "g"));
  platform::FileStatus st;
  ASSERT_TRUE(platform::GetFileStatus(dir / "g", st));
  EXPECT_GE(st.mtime, before - 1);
  EXPECT_LE(st.mtime, platform::CurrentTime() + 1);
}

TEST(ExtractEntry, DataEndingEarlyLeavesThePartialFileWithoutItsTimes) {
  CScratchDir dir;
  TarFields f;
  f.name = "cut";
  f.size = 100000;
  f.mtime = 1000000000;
  OneEntry e(TypeTar, TarHeader(f) + std::string(70000, 'p'));
  Command c;
  c.withProgress();
  EXPECT_FALSE(ExtractEntry(c.options, c.context, e.m.archive, dir / "cut"));
  EXPECT_EQ(ReadFile(dir / "cut").size(), 70000u);
  EXPECT_EQ(c.sink.phases(), (std::vector<unsigned>{0, 1}));
  platform::FileStatus st;
  ASSERT_TRUE(platform::GetFileStatus(dir / "cut", st));
  EXPECT_NE(st.mtime, 1000000000);
}

TEST(ExtractEntry, ReadErrorIsNoSuccess) {
  CScratchDir dir;
  MemoryArchive m(TypeGzip, "abc");
  m.file->setStored("x", -1, 0);
  CEntryHeader h;
  ASSERT_TRUE(m.archive.readHeader(h));
  m.file->failReads = true;
  Command c;
  EXPECT_FALSE(ExtractEntry(c.options, c.context, m.archive, dir / "x"));
}

// A single compressed file is the whole stream: a size recorded too small (a gzip of several
// members, or of more than 4 GiB) loses nothing; a stream shorter than its record is cut short.
TEST(ExtractEntry, SingleFileIsTheWholeStream) {
  struct {
    int32_t recorded;
    bool ok;
  } cases[] = {{-1, true}, {0, true}, {5, true}, {200000, true}, {200001, false}};
  for (const auto& k : cases) {
    CScratchDir dir;
    std::string data(200000, 's');
    MemoryArchive m(TypeGzip, data);
    m.file->setStored("x", k.recorded, 0);
    CEntryHeader h;
    ASSERT_TRUE(m.archive.readHeader(h));
    Command c;
    c.withProgress();
    EXPECT_EQ(ExtractEntry(c.options, c.context, m.archive, dir / "x"), k.ok) << k.recorded;
    EXPECT_EQ(ReadFile(dir / "x"), data) << k.recorded;
    if (k.ok) {
      EXPECT_EQ(c.sink.notes.back().info.bytesDone, 200000u);
    }
  }
}

TEST(ExtractEntry, DirectoryEntryMakesItsDirectory) {
  CScratchDir dir;
  OneEntry e(TypeTar, TarEntry("d/", "") + TarEntry("after", "z"));
  Command c;
  EXPECT_TRUE(ExtractEntry(c.options, c.context, e.m.archive, dir / "d/"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "d"));
  CEntryHeader h;
  ASSERT_TRUE(e.m.archive.readHeader(h));
  EXPECT_EQ(h.name, "after");
}

TEST(ExtractEntry, PrintingWritesToTheOutputAndCreatesNothing) {
  CScratchDir dir;
  OneEntry e(TypeTar, TarEntry("p", "printed") + TarEntry("q", "next"));
  Command c;
  c.options.printToOutput = true;
  ASSERT_TRUE(ExtractEntry(c.options, c.context, e.m.archive, dir / "sub/p"));
  EXPECT_EQ(c.output.str(), "printed");
  EXPECT_FALSE(Exists(dir / "sub"));
}

// ---- the commands over archives on disk ------------------------------------------------------

namespace {

struct OnDisk {
  explicit OnDisk(const std::string& bytes, const char* name = "test.tar") : archive(dir / name) {
    WriteFile(archive, bytes);
  }
  CScratchDir dir;
  std::string archive;
};

std::string TwoFolders() {
  return TarEntry("a/b/c.txt", "c") + TarEntry("a/d.txt", "dd") + TarEntry("top.txt", "top") + ZeroBlocks();
}

}  // namespace

TEST(ListArchive, HeadingThenNameTabSize) {
  OnDisk disk(TarEntry("a", "12345") + TarEntry("b", "") + ZeroBlocks());
  Command c;
  c.options.archiveName = disk.archive;
  ListArchive(c.options, c.context);
  EXPECT_EQ(c.output.str(), "filename\tfilesize\na\t5\nb\t0\n");
}

TEST(ReadCommands, ArchivesThatDoNotOpen) {
  CScratchDir dir;
  WriteFile(dir / "empty.tar", ZeroBlocks());
  WriteFile(dir / "text.txt", "just text, no container\n");
  WriteFile(dir / "old.cpio", CpioEntry("a", "x", CpioFields{"070707"}));
  for (const char* name : {"missing.tar", "empty.tar", "text.txt", "old.cpio"}) {
    for (auto command : {ListArchive, ExtractArchive}) {
      Command c;
      c.options.archiveName = dir / name;
      c.options.fileList = {{"*", dir / "out"}};
      try {
        command(c.options, c.context);
        ADD_FAILURE() << name << " opened";
      } catch (const CKelpaException& e) {
        EXPECT_EQ(e.code, ErrArchiveOpen) << name;
        EXPECT_EQ(e.message, "can't open archive file") << name;
      }
    }
  }
  EXPECT_FALSE(Exists(dir / "out"));
}

TEST(ExtractArchive, EveryEntryUnderTheBaseByDefault) {
  OnDisk disk(TwoFolders());
  Command c;
  c.options.archiveName = disk.archive;
  c.options.fileList = {{"*", disk.dir / "out"}};
  ExtractArchive(c.options, c.context);
  EXPECT_EQ(ReadFile(disk.dir / "out/a/b/c.txt"), "c");
  EXPECT_EQ(ReadFile(disk.dir / "out/a/d.txt"), "dd");
  EXPECT_EQ(ReadFile(disk.dir / "out/top.txt"), "top");
  EXPECT_EQ(c.output.str(), "");
}

TEST(ExtractArchive, WithoutDirectoriesEveryFileLandsInTheBase) {
  OnDisk disk(TwoFolders());
  Command c;
  c.options.archiveName = disk.archive;
  c.options.fileList = {{"*", disk.dir / "flat"}};
  c.options.useDirectory = false;
  ExtractArchive(c.options, c.context);
  EXPECT_EQ(ReadFile(disk.dir / "flat/c.txt"), "c");
  EXPECT_EQ(ReadFile(disk.dir / "flat/d.txt"), "dd");
  EXPECT_FALSE(Exists(disk.dir / "flat/a"));
}

TEST(ExtractArchive, FirstMatchingPatternDecides) {
  OnDisk disk(TwoFolders());
  Command c;
  c.options.archiveName = disk.archive;
  c.options.fileList = {{"a/*", disk.dir / "first"}, {"*.txt", disk.dir / "second"}};
  ExtractArchive(c.options, c.context);
  EXPECT_TRUE(Exists(disk.dir / "first/a/b/c.txt"));
  EXPECT_TRUE(Exists(disk.dir / "first/a/d.txt"));
  EXPECT_TRUE(Exists(disk.dir / "second/top.txt"));
  EXPECT_FALSE(Exists(disk.dir / "second/a"));
}

TEST(ExtractArchive, UnsafeNamesArePassedOverAndTheWalkGoesOn) {
  OnDisk disk(TarEntry("/etc/x", "rooted") + TarEntry("../up", "escape") + TarEntry("a\\..\\..\\bs", "escape") +
              TarEntry("C:/d", "drive") + TarEntry("last", "ok") + ZeroBlocks());
  std::string out = disk.dir / "out";
  Command c;
  c.options.archiveName = disk.archive;
  c.options.fileList = {{"*", out}};
  // Passed over, but not in silence: the command fails after the walk, naming the first.
  try {
    ExtractArchive(c.options, c.context);
    ADD_FAILURE() << "the refused names passed as a success";
  } catch (const CKelpaException& e) {
    EXPECT_EQ(e.code, ErrUnsafeName);
    EXPECT_EQ(e.message, "refused an unsafe name[../up]");
  }
  EXPECT_EQ(ReadFile(out + "/etc/x"), "rooted");
  EXPECT_EQ(ReadFile(out + "/d"), "drive");
  EXPECT_EQ(ReadFile(out + "/last"), "ok");
  EXPECT_FALSE(Exists(disk.dir / "up"));
  EXPECT_FALSE(Exists(disk.dir / "bs"));
  size_t files = 0;
  for (auto& e : std::filesystem::recursive_directory_iterator(disk.dir.str())) files += e.is_regular_file();
  EXPECT_EQ(files, 4u);  // the archive and the three written
}

TEST(ExtractArchive, NotificationsFrameTheWalk) {
  OnDisk disk(TarEntry("one", "1") + TarEntry("skipped.bin", "2") + TarEntry("two", "22") + ZeroBlocks());
  Command c;
  c.withProgress();
  c.options.archiveName = disk.archive;
  c.options.fileList = {{"one", disk.dir.str()}, {"two", disk.dir.str()}};
  ExtractArchive(c.options, c.context);
  EXPECT_EQ(c.sink.phases(), (std::vector<unsigned>{0, 0, 1, 2, 0, 1, 2, 2}));
  const ProgressInfo& first = c.sink.notes.front().info;
  EXPECT_EQ(std::string(first.sourcePath), disk.archive);
  ProgressInfo zero = {};
  std::memcpy(zero.sourcePath, first.sourcePath, sizeof zero.sourcePath);
  EXPECT_EQ(std::memcmp(&first, &zero, sizeof zero), 0);
  ProgressInfo none = {};
  EXPECT_EQ(std::memcmp(&c.sink.notes.back().info, &none, sizeof none), 0);
  EXPECT_EQ(std::string(c.sink.notes[1].info.destPath), disk.dir.str() + "\\one");
  EXPECT_FALSE(Exists(disk.dir / "skipped.bin"));
}

TEST(ExtractArchive, PrintWritesMatchingEntriesBackToBack) {
  OnDisk disk(TarEntry("a.txt", "alpha") + TarEntry("b.bin", "beta") + TarEntry("c.txt", "gamma") + ZeroBlocks());
  Command c;
  c.options.archiveName = disk.archive;
  c.options.fileList = {{"*.txt", disk.dir / "out"}};
  c.options.printToOutput = true;
  ExtractArchive(c.options, c.context);
  EXPECT_EQ(c.output.str(), "alphagamma");
  EXPECT_FALSE(Exists(disk.dir / "out"));
}

TEST(ExtractArchive, DamagedHeaderEndsTheCommandAfterWhatWasExtracted) {
  std::string bad = TarEntry("bad", "");
  bad[0] = 'X';
  OnDisk disk(TarEntry("good", "g") + bad);
  Command c;
  c.options.archiveName = disk.archive;
  c.options.fileList = {{"*", disk.dir / "out"}};
  try {
    ExtractArchive(c.options, c.context);
    FAIL() << "no exception";
  } catch (const CKelpaException& e) {
    EXPECT_EQ(e.code, ErrHeaderChecksum);
    EXPECT_EQ(e.message, "tar header checksum error.");
  }
  EXPECT_EQ(ReadFile(disk.dir / "out/good"), "g");
}

// ---- entry kinds: folders, hard links, symbolic links, sparse files ----------------------------

namespace {

// One pax record, its length counting its own digits.
std::string PaxRecord(const std::string& key, const std::string& value) {
  size_t body = key.size() + value.size() + 3, length = body + 1;
  while (std::to_string(length).size() + body != length) ++length;
  return std::to_string(length) + " " + key + "=" + value + "\n";
}

std::string Typed(const std::string& name, char type, const std::string& data, const std::string& link = "",
                  uint32_t mode = 0644, uint32_t mtime = 1700000000) {
  TarFields f;
  f.name = name;
  f.typeFlag = type;
  f.linkName = link;
  f.mode = mode;
  f.mtime = mtime;
  return TarEntry(f, data);
}

// Extracts the archive into dir/out; the exception the command ends with, if any.
struct Extracted {
  explicit Extracted(const std::string& bytes) : disk(bytes) {
    c.options.archiveName = disk.archive;
    c.options.fileList = {{"*", out()}};
    try {
      ExtractArchive(c.options, c.context);
    } catch (const CKelpaException& e) {
      code = e.code;
      message = e.message;
    }
  }
  std::string out() const { return disk.dir / "out"; }
  std::string at(const std::string& name) const { return out() + "/" + name; }
  OnDisk disk;
  Command c;
  int32_t code = 0;
  std::string message;
};

int64_t MtimeOf(const std::string& path) {
  platform::FileStatus st;
  return platform::GetFileStatus(path, st) ? st.mtime : -1;
}

}  // namespace

TEST(ExtractKinds, FolderTimeIsSetAfterTheEntriesInsideIt) {
  Extracted x(Typed("d/", '5', "", "", 0755, 1500000000) + Typed("d/f", '0', "f") + Typed("d/e/", '5', "", "", 0755, 1400000000) +
              ZeroBlocks());
  EXPECT_EQ(x.code, 0) << x.message;
  EXPECT_EQ(ReadFile(x.at("d/f")), "f");
  EXPECT_EQ(MtimeOf(x.at("d")), 1500000000);
  EXPECT_EQ(MtimeOf(x.at("d/e")), 1400000000);
}

TEST(ExtractKinds, HardLinkSharesTheDataOfItsTarget) {
  Extracted x(Typed("dir/f", '0', "data") + Typed("h", '1', "", "dir/f") + Typed("missing", '1', "", "nowhere") +
              Typed("up", '1', "", "../outside") + Typed("after", '0', "a") + ZeroBlocks());
  EXPECT_EQ(ReadFile(x.at("h")), "data");
#ifndef _WIN32
  // (Windows makes a link where the file system can, a copy elsewhere: the data is what counts.)
  EXPECT_EQ(std::filesystem::hard_link_count(x.at("h")), 2u);
#endif
  // A target that is not there, or that the name rules refuse, is reported once the walk is over.
  EXPECT_EQ(x.code, ErrArchiveWrite);
  EXPECT_EQ(x.message, "can't write file[missing]");
  EXPECT_FALSE(Exists(x.at("missing")));
  EXPECT_FALSE(Exists(x.at("up")));
  EXPECT_EQ(ReadFile(x.at("after")), "a");
}

TEST(ExtractKinds, CpioNamesOfOneFileGetTheDataOfTheLast) {
  CpioFields linked;
  linked.inode = 42;
  linked.links = 2;
  CpioFields other;
  other.inode = 43;
  Extracted x(CpioEntry("first", "", linked) + CpioEntry("alone", "x", other) + CpioEntry("second", "shared", linked) +
              CpioTrailer());
  EXPECT_EQ(x.code, 0) << x.message;
  EXPECT_EQ(ReadFile(x.at("first")), "shared");
  EXPECT_EQ(ReadFile(x.at("second")), "shared");
  EXPECT_EQ(ReadFile(x.at("alone")), "x");
}

// A symbolic link is made once the walk is over: an entry under its name cannot be written
// through it, wherever it points. Where the system refuses links (Windows without the privilege),
// the empty file stays.
TEST(ExtractKinds, SymbolicLinksComeAfterTheWalk) {
  CScratchDir elsewhere;
  Extracted x(Typed("f", '0', "target") + Typed("l", '2', "", "f") + Typed("esc", '2', "", elsewhere.str()) +
              Typed("esc/planted", '0', "must not land elsewhere") + ZeroBlocks());
  EXPECT_FALSE(Exists(elsewhere / "planted"));
  std::error_code ec;
  if (std::filesystem::is_symlink(x.at("l"), ec)) {
    EXPECT_EQ(std::filesystem::read_symlink(x.at("l")).string(), "f");
    EXPECT_EQ(ReadFile(x.at("l")), "target");
  } else {
    EXPECT_TRUE(std::filesystem::is_regular_file(x.at("l")));
    EXPECT_EQ(std::filesystem::file_size(x.at("l")), 0u);
  }
  // "esc" was an empty file while "esc/planted" came: that entry could not be made.
  EXPECT_NE(x.code, 0);
}

TEST(ExtractKinds, SparseFileHasItsHolesAndRealSize) {
  std::string pax = PaxRecord("GNU.sparse.size", "200000") + PaxRecord("GNU.sparse.map", "0,3,199997,3") + PaxRecord("GNU.sparse.name", "s");
  std::string bytes = Typed("PaxHeaders/s", 'x', pax) + Typed("GNUSparseFile.0/s", '0', "abcxyz") + ZeroBlocks();
  Extracted x(bytes);
  EXPECT_EQ(x.code, 0) << x.message;
  std::string got = ReadFile(x.at("s"));
  ASSERT_EQ(got.size(), 200000u);
  EXPECT_EQ(got.substr(0, 3), "abc");
  EXPECT_EQ(got.substr(199997), "xyz");
  EXPECT_TRUE(IsZero(got.data() + 3, 199994));
  EXPECT_FALSE(Exists(x.at("GNUSparseFile.0")));
  // Printed, the holes are zeros; listed, the size is the real one.
  OnDisk disk(bytes);
  Command p;
  p.options.archiveName = disk.archive;
  p.options.printToOutput = true;
  p.options.fileList = {{"*", disk.dir.str()}};
  ExtractArchive(p.options, p.context);
  EXPECT_EQ(p.output.str(), got);
  Command l;
  l.options.archiveName = disk.archive;
  ListArchive(l.options, l.context);
  EXPECT_EQ(l.output.str(), "filename\tfilesize\ns\t200000\n");
}

// The whole job's meter is asked between the reads of every entry, a sparse one too: a cancel it
// answers ends the command inside the entry, which is not read through. The links held back
// until the end of the walk are still made.
TEST(ExtractKinds, CancelFromTheJobMeterStopsInsideAnEntry) {
  struct Sink : RecordingSink {
    bool advance(const JobProgress& job) override {
      jobs.push_back({job.done, job.total, job.entry});
      if (job.entry == cancelEntry) ++calls;
      return calls == 2;  // the first is at the entry's header, the second after its first read
    }
    struct Seen {
      uint64_t done, total;
      std::string entry;
    };
    std::vector<Seen> jobs;
    std::string cancelEntry;
    int calls = 0;
  };
  const std::string stored(200000, 'd');
  const std::string sparsePax = PaxRecord("GNU.sparse.size", "300000") + PaxRecord("GNU.sparse.map", "0,200000") +
                                PaxRecord("GNU.sparse.name", "s");
  const std::string before = Typed("f", '0', "t") + Typed("l", '2', "", "f");
  struct Case {
    const char* label;
    std::string bytes;
    const char* cancelEntry;  // "": no cancel
  } cases[] = {
      {"plain", before + Typed("big", '0', stored) + ZeroBlocks(), "big"},
      {"sparse", before + Typed("PaxHeaders/s", 'x', sparsePax) + Typed("GNUSparseFile.0/s", '0', stored) + ZeroBlocks(), "s"},
      {"whole", before + Typed("big", '0', stored) + ZeroBlocks(), ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    OnDisk disk(k.bytes);
    Command c;
    Sink sink;
    sink.cancelEntry = k.cancelEntry;
    c.context.progress = &sink;
    c.options.archiveName = disk.archive;
    c.options.fileList = {{"*", disk.dir / "out"}};
    int32_t code = 0;
    try {
      ExtractArchive(c.options, c.context);
    } catch (const CKelpaException& e) {
      code = e.code;
    }
    ASSERT_FALSE(sink.jobs.empty());
    for (const Sink::Seen& s : sink.jobs) EXPECT_LE(s.done, s.total);
    if (*k.cancelEntry) {
      EXPECT_EQ(code, ErrCancelled);
      EXPECT_EQ(ReadFile(disk.dir / ("out/" + std::string(k.cancelEntry))).size(), 65536u);
    } else {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(sink.jobs.back().done, sink.jobs.back().total);
      EXPECT_EQ(sink.jobs.back().total, k.bytes.size());
      EXPECT_EQ(sink.jobs.back().entry, "");
    }
#ifndef _WIN32
    EXPECT_TRUE(std::filesystem::is_symlink(disk.dir / "out/l"));
#endif
  }
}

// With a progress display, the skip of an entry in a compressed archive goes in steps. An empty
// BSD ar member of an odd name has its padding taken with the name: the steps skip nothing more,
// or the next header would be read a byte late.
TEST(ExtractKinds, SkippedEmptyBsdMemberInACompressedArchive) {
  const std::string ar = ArSignature + ArHeader("#1/21", 21) + "second_member_of_odd." + "\n" +
                         ArMember("last", "z");
  CScratchDir dir;
  const std::string archive = dir / "test.a.gz";
  gzFile gz = gzopen(archive.c_str(), "wb");
  ASSERT_NE(gz, nullptr);
  ASSERT_EQ(gzwrite(gz, ar.data(), static_cast<unsigned>(ar.size())), static_cast<int>(ar.size()));
  ASSERT_EQ(gzclose(gz), Z_OK);
  Command c;
  c.withProgress();
  c.options.archiveName = archive;
  c.options.fileList = {{"last", dir / "out"}};
  ExtractArchive(c.options, c.context);
  EXPECT_EQ(ReadFile(dir / "out/last"), "z");
}

// A pax name is UTF-8. Windows uses it in the ANSI code page when that holds it exactly, and
// reports it after the walk when it does not; POSIX names are bytes and take it as it is.
TEST(ExtractKinds, PaxNamesThatTheCodePageCannotHold) {
  const std::string utf8 = "\xe6\x97\xa5\xe6\x9c\xac.txt";  // two CJK characters
  std::string record = " path=" + utf8 + "\n";
  record = std::to_string(record.size() + 2) + record;
  Extracted x(Typed("PaxHeaders/n", 'x', record) + Typed("n", '0', "cjk") + Typed("after", '0', "a") + ZeroBlocks());
  std::string local;
  if (platform::Utf8ToAnsi(utf8, local)) {
    EXPECT_EQ(x.code, 0) << x.message;
    EXPECT_EQ(ReadFile(x.at(local)), "cjk");
  } else {
    EXPECT_EQ(x.code, ErrArchiveWrite);
    EXPECT_EQ(x.message, "can't write file[" + utf8 + "]");
  }
  EXPECT_EQ(ReadFile(x.at("after")), "a");
}

namespace {

// Does something to the disk when the walk reaches the entry named at.
class MeddlingSink : public IProgressSink {
public:
  MeddlingSink(std::string at, std::function<void()> meddle) : at_(std::move(at)), meddle_(std::move(meddle)) {}
  bool notify(unsigned, const ProgressInfo&) override { return false; }
  bool advance(const JobProgress& job) override {
    if (meddle_ && at_ == job.entry) {
      meddle_();
      meddle_ = nullptr;
    }
    return false;
  }

private:
  std::string at_;
  std::function<void()> meddle_;
};

}  // namespace

// The fix-ups after the walk act only where what the walk made still stands: a link's
// placeholder that something else replaced during the walk stays as it is now, and the walk
// says the link was not made; a folder replaced by another gets none of the archive's times.
TEST(ExtractArchive, FixUpsActOnlyWhereWhatTheWalkMadeStillStands) {
  OnDisk disk(Typed("ln", '2', "", "target.txt") + Typed("dir/", '5', "", "", 0755, 1000000000) + TarEntry("target.txt", "t") +
              TarEntry("z", "z") + ZeroBlocks());
  const std::string out = disk.dir / "out";
  Command c;
  MeddlingSink sink("z", [&] {
    // The old ones stay alive under other names, so that the new ones cannot take their identity.
    ASSERT_EQ(platform::MakeHardLinkBelow(out, "ln", "kept"), platform::PlaceResult::Done);
    ASSERT_EQ(std::remove((out + "/ln").c_str()), 0);
    WriteFile(out + "/ln", "swapped");
    ASSERT_EQ(std::rename((out + "/dir").c_str(), (out + "/dir.old").c_str()), 0);
    ASSERT_TRUE(platform::MakeDirectory(out + "/dir"));
  });
  c.context.progress = &sink;
  c.options.archiveName = disk.archive;
  c.options.fileList = {{"*", out}};
  try {
    ExtractArchive(c.options, c.context);
    ADD_FAILURE() << "the walk did not say the link was not made";
  } catch (const CKelpaException& e) {
    EXPECT_EQ(e.code, ErrArchiveWrite);
    EXPECT_EQ(e.message, "can't write file[ln]");
  }
  EXPECT_EQ(ReadFile(out + "/ln"), "swapped");
  EXPECT_EQ(ReadFile(out + "/target.txt"), "t");
  platform::FileStatus st;
  ASSERT_TRUE(platform::GetFileStatus(out + "/dir", st));
  EXPECT_NE(st.mtime, 1000000000);
}

// ---- what an entry records, restored: times, owners, modes, FIFOs, devices, links of links -----

// Times of any value, to the nanosecond where a pax record carries them (Windows: to the 100
// ns it keeps); a recorded 0 is 1970, not now.
TEST(ExtractRestores, TimesOfAnyValueWithTheirFraction) {
  struct Case {
    const char* name;
    std::string value;
    int64_t seconds;
    uint32_t nanoseconds;
  } cases[] = {
      {"y1960", "-305121599.75", -305121600, 250000000},
      {"y2300", "10413792000.5", 10413792000, 500000000},
      {"fine", "1700000000.1234567", 1700000000, 123456700},
      {"zero", "0", 0, 0},
  };
  std::string bytes;
  for (const Case& c : cases) bytes += Typed(std::string("PaxHeader/") + c.name, 'x', PaxRecord("mtime", c.value)) + Typed(c.name, '0', "t");
  Extracted x(bytes + ZeroBlocks());
  EXPECT_EQ(x.code, 0) << x.message;
  for (const Case& c : cases) {
    platform::FileStatus st;
    ASSERT_TRUE(platform::GetFileStatus(x.at(c.name), st)) << c.name;
    if (st.mtime != c.seconds && std::string(c.name) == "y2300") continue;  // a file system that ends earlier
    EXPECT_EQ(st.mtime, c.seconds) << c.name;
    EXPECT_EQ(st.mtimeNanoseconds, c.nanoseconds) << c.name;
  }
}

// A hard link to a symbolic link of the archive is a second name of that link, made after it;
// the link's placeholder never becomes a file of its own under the second name.
TEST(ExtractRestores, HardLinkToASymbolicLink) {
  Extracted x(Typed("t", '0', "target") + Typed("l", '2', "", "t") + Typed("h", '1', "", "l") + ZeroBlocks());
  EXPECT_EQ(x.code, 0) << x.message;
  std::error_code ec;
  if (std::filesystem::is_symlink(x.at("l"), ec)) {
    ASSERT_TRUE(std::filesystem::is_symlink(x.at("h"), ec));
    EXPECT_EQ(std::filesystem::read_symlink(x.at("h")).string(), "t");
    EXPECT_EQ(ReadFile(x.at("h")), "target");
  } else {
    // A system without links: both names are the empty file that stands for the link.
    EXPECT_EQ(std::filesystem::file_size(x.at("h")), 0u);
    EXPECT_EQ(std::filesystem::file_size(x.at("l")), 0u);
  }
}

#ifndef _WIN32
// A FIFO entry is a FIFO, and a hard link to it a second name of it (never opened to look);
// a device is made by the superuser alone and refused for anyone else after the walk (0x8013);
// a symbolic link the system refuses is reported, with nothing left in its place.
TEST(ExtractRestores, FifosDevicesAndRefusedLinks) {
  const std::string longTarget(4201, 'x');
  Extracted y(Typed("p", '6', "", "", 0640) + Typed("hp", '1', "", "p") + Typed("dev", '3', "") +
              Typed("PaxHeader/long", 'x', PaxRecord("linkpath", longTarget)) + Typed("long", '2', "", "") +
              Typed("after", '0', "a") + ZeroBlocks());
  struct stat st;
  ASSERT_EQ(::lstat(y.at("p").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, platform::ExtractedPermissions(0640, true) & 0777);
  struct stat second;
  ASSERT_EQ(::lstat(y.at("hp").c_str(), &second), 0);
  EXPECT_EQ(second.st_ino, st.st_ino);
  EXPECT_EQ(ReadFile(y.at("after")), "a");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(y.at("long"))));
  EXPECT_EQ(y.code, ErrArchiveWrite);
  if (platform::IsSuperuser()) {
    ASSERT_EQ(::lstat(y.at("dev").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(y.message, "can't write file[long]");
  } else {
    EXPECT_FALSE(std::filesystem::exists(y.at("dev")));
    EXPECT_EQ(y.message, "can't make a device file as an ordinary user[dev]");
  }
}

namespace {

std::string Owned(const std::string& name, uint32_t uid, const std::string& user, uint32_t mode = 0644) {
  TarFields f;
  f.name = name;
  f.uid = uid;
  f.gid = uid;
  f.userName = user;
  f.groupName = user;
  f.mode = mode;
  return TarEntry(f, "o");
}

}  // namespace

// The superuser gives each entry its owner: by name where this system has it, else by number;
// --numeric-owner=1 by number only. The set-id bits stay with the owner, and the sticky bit
// always.
TEST(ExtractRestores, OwnersAndModesAsRoot) {
  if (!platform::IsSuperuser()) GTEST_SKIP() << "not root";
  const std::string bytes = Owned("named", 1234, "root") + Owned("unknown", 1234, "no-such-user-of-kelpa") +
                            Owned("suid", 1234, "", 04755) + Typed("sticky/", '5', "", "", 01777) + ZeroBlocks();
  struct Case {
    bool numeric;
    uint32_t namedUid;
  } cases[] = {{false, 0}, {true, 1234}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.numeric);
    OnDisk disk(bytes);
    Command cmd;
    cmd.options.archiveName = disk.archive;
    cmd.options.numericOwner = c.numeric;
    cmd.options.fileList = {{"*", disk.dir / "out"}};
    ExtractArchive(cmd.options, cmd.context);
    struct stat st;
    ASSERT_EQ(::lstat((disk.dir / "out/named").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.namedUid);
    EXPECT_EQ(st.st_gid, c.namedUid);
    ASSERT_EQ(::lstat((disk.dir / "out/unknown").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
    ASSERT_EQ(::lstat((disk.dir / "out/suid").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 04755u);
    EXPECT_EQ(st.st_uid, 1234u);
    ASSERT_EQ(::lstat((disk.dir / "out/sticky").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 01777u);
  }
}
#endif
