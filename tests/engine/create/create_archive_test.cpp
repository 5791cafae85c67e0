// The create command driven through CCommandOptions: what it packs, under which names, and
// every way it fails, with the archive it leaves behind.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "engine/archive/archive.h"

#include "engine/create/create_archive.h"
#include "platform/path_text.h"
#include "engine/common/command_options.h"
#include "engine/common/type_codes.h"
#include "engine/common/kelpa_exception.h"
#include "engine/common/progress.h"
#include "tests/support/create_support.h"

using namespace create_test;

namespace {

struct Outcome {
  int32_t code = 0;
  std::string message;
};

class CreateCommand : public ScratchDir {
protected:
  Outcome run(const std::string& archive, int32_t type, const std::vector<FileSpec>& files,
              bool useDirectory = true, int32_t levelDigit = -1) {
    CCommandOptions options;
    options.command = 'c';
    options.archiveName = archive;
    options.compressionType = type;
    options.makeTar = type == TypeTar || type == TypeTarGzip || type == TypeTarBzip2;
    options.fileList = files;
    options.useDirectory = useDirectory;
    options.levelDigit = levelDigit;
    options.dereference = dereference;
    Outcome outcome;
    try {
      CreateArchive(options, progress);
    } catch (const CKelpaException& e) {
      outcome.code = e.code;
      outcome.message = e.message;
    }
    return outcome;
  }

  IProgressSink* progress = nullptr;
  bool dereference = false;

  static std::vector<FileSpec> Files(std::initializer_list<const char*> names,
                                     const char* base = "") {
    std::vector<FileSpec> files;
    for (const char* n : names) files.push_back({n, base});
    return files;
  }
};

}  // namespace

TEST_F(CreateCommand, OneFileInAGzipTarUnderItsPlainName) {
  WriteFile("report.txt", "the report\n");
  platform::FileStatus status;
  ASSERT_TRUE(platform::GetFileStatus("report.txt", status));
  ASSERT_EQ(run("report.txt.tgz", TypeTarGzip, Files({"report.txt"})).code, 0);

  std::string image = Gunzip("report.txt.tgz");
  ASSERT_EQ(image.size(), 512u + 512u + 1024u);
  std::vector<TarEntry> entries = ParseTar(image);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "report.txt");
  EXPECT_EQ(entries[0].data, "the report\n");
  char mode[9], mtime[13];
  std::snprintf(mode, sizeof mode, "%6o ", static_cast<unsigned>(status.mode));
  std::snprintf(mtime, sizeof mtime, "%11lo ", static_cast<unsigned long>(status.mtime));
  EXPECT_EQ(Field(entries[0].header, tar::ModeOffset, 8), std::string(mode, 8));
  EXPECT_EQ(Field(entries[0].header, tar::MtimeOffset, 12), mtime);
  EXPECT_EQ(Field(entries[0].header, tar::UserNameOffset, 5), std::string("root\0", 5));
  EXPECT_EQ(entries[0].header[tar::TypeFlagOffset], '\0');
}

TEST_F(CreateCommand, DirectoryArgumentPacksTheTreeInPreOrder) {
  MakeDirectories("src\\lib");
  WriteFile("src\\main.c", "int main;");
  WriteFile("src\\lib\\util.c", "int util;");
  ASSERT_EQ(run("out.tar", TypeTar, Files({"src"})).code, 0);
  std::vector<TarEntry> entries = ParseTar(ReadFile("out.tar"));
  std::vector<std::string> names = Names(entries);
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0], "src/");
  auto lib = std::find(names.begin(), names.end(), "src/lib/");
  ASSERT_NE(lib, names.end());
  EXPECT_EQ(*(lib + 1), "src/lib/util.c");
  EXPECT_NE(std::find(names.begin(), names.end(), "src/main.c"), names.end());
  EXPECT_EQ(entries[0].size, 0u);
  EXPECT_EQ(Field(entries[0].header, tar::ModeOffset, 2), " 4") << "a directory mode, 040000 set";
}

TEST_F(CreateCommand, StoredNamesFollowBaseAndUseDirectory) {
  MakeDirectories("work\\src");
  WriteFile("work\\src\\main.c", "m");
  ASSERT_EQ(run("a.tar", TypeTar, Files({"src"}, "work")).code, 0);
  EXPECT_EQ(Names(ParseTar(ReadFile("a.tar"))), (std::vector<std::string>{"src/", "src/main.c"}));
  ASSERT_EQ(run("b.tar", TypeTar, Files({"src"}, "work\\"), false).code, 0);
  EXPECT_EQ(Names(ParseTar(ReadFile("b.tar"))), (std::vector<std::string>{"src/", "main.c"}));
}

TEST_F(CreateCommand, TheSameFileNamedTwiceIsStoredTwice) {
  WriteFile("twice", "data");
  ASSERT_EQ(run("out.tar", TypeTar, Files({"twice", "twice"})).code, 0);
  std::vector<TarEntry> entries = ParseTar(ReadFile("out.tar"));
  EXPECT_EQ(Names(entries), (std::vector<std::string>{"twice", "twice"}));
  EXPECT_EQ(entries[1].data, "data");
}

TEST_F(CreateCommand, GzipWithoutTarIsTheConcatenationOfTheFiles) {
  WriteFile("one", "first\n");
  WriteFile("two", std::string(5000, 'x'));
  MakeDirectories("emptydir");
  ASSERT_EQ(run("both.gz", TypeGzip, Files({"one", "emptydir", "two"})).code, 0);
  EXPECT_EQ(Gunzip("both.gz"), "first\n" + std::string(5000, 'x'));
}

TEST_F(CreateCommand, LevelDigitReachesTheGzipStream) {
  WriteFile("f", std::string(100000, 'q'));
  // The gzip header's extra-flags byte tells the level: 2 for 9, 4 for 1, 0 for the default 6.
  struct Case {
    int32_t digit;
    char xfl;
  } cases[] = {{-1, 0}, {9, 2}, {1, 4}};
  for (const Case& c : cases) {
    ASSERT_EQ(run("f.tgz", TypeTarGzip, Files({"f"}), true, c.digit).code, 0);
    std::string bytes = ReadFile("f.tgz");
    ASSERT_GT(bytes.size(), 10u);
    EXPECT_EQ(bytes[8], c.xfl) << "digit " << c.digit;
    EXPECT_EQ(ParseTar(Gunzip("f.tgz")).size(), 1u);
  }
}

TEST_F(CreateCommand, FailuresCarryTheirCodeAndLeaveAnEndedArchive) {
  WriteFile("a.txt", "a");
  MakeDirectories("sub");
  struct Case {
    const char* archive;
    int32_t type;
    std::vector<FileSpec> files;
    int32_t code;
    std::string message;
    std::vector<std::string> entries;  // what the archive holds afterwards
  } cases[] = {
      {"a1.tar",
       TypeTar,
       Files({"a.txt", "missing.txt"}),
       ErrNoFileToArchive,
       "can't find file [missing.txt]",
       {"a.txt"}},
      {"a2.tar",
       TypeTar,
       Files({"missing"}, "sub"),
       ErrNoFileToArchive,
       "can't find file [sub\\missing]",
       {}},
      {"a3.tar", TypeTar, Files({"a?.none"}), ErrNoFileToArchive, "can't find file [a?.none]", {}},
      {"a4.tar",
       TypeTar,
       Files({"*.none"}),
       ErrNoFileToArchive,
       "There is no file to archive. ",
       {}},
      {"a5.tar", TypeTar, {}, ErrNoFileToArchive, "There is no file to archive. ", {}},
      {"a6.tgz",
       TypeTarGzip,
       Files({"*.none", "sub\\*"}),
       ErrNoFileToArchive,
       "There is no file to archive. ",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    Outcome o = run(c.archive, c.type, c.files);
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.message, c.message);
    std::string image = c.type == TypeTarGzip ? Gunzip(c.archive) : ReadFile(c.archive);
    EXPECT_EQ(Names(ParseTar(image)), c.entries);
  }
}

TEST_F(CreateCommand, ArchiveThatCannotBeOpenedIsNotWritten) {
  WriteFile("a.txt", "a");
  struct Case {
    const char* archive;
    int32_t type;
    const char* message;
  } cases[] = {{"no_such_dir\\x.tar", TypeTar, "can't open archive file"},
               {"x.taz", TypeTarCompress, "can't write a .Z archive: .Z archives can be read but not written"},
               {"x.Z", TypeCompress, "can't write a .Z archive: .Z archives can be read but not written"},
               {"x.bad", 99, "can't open archive file"}};
  for (const Case& c : cases) {
    Outcome o = run(c.archive, c.type, Files({"a.txt"}));
    EXPECT_EQ(o.code, ErrArchiveOpen) << c.archive;
    EXPECT_EQ(o.message, c.message);
    EXPECT_FALSE(Exists(c.archive));
  }
  EXPECT_FALSE(Exists("no_such_dir"));
}

// The archive being written never packs itself, under whatever name it is selected.
TEST_F(CreateCommand, TheArchiveItselfIsSkipped) {
  WriteFile("a.txt", "a");
  WriteFile("out.tar", "old content");
  std::filesystem::create_hard_link("out.tar", "alias.tar");
  ASSERT_EQ(run("out.tar", TypeTar, Files({"*"})).code, 0);
  EXPECT_EQ(Names(ParseTar(ReadFile("out.tar"))), (std::vector<std::string>{"a.txt"}));

  Outcome o = run(".\\out.tar", TypeTar, Files({"out.tar", "alias.tar"}));
  EXPECT_EQ(o.code, ErrNoFileToArchive);
  EXPECT_EQ(o.message, "There is no file to archive. ");
  EXPECT_EQ(ReadFile("out.tar"), std::string(1024, '\0'));
}

// Files of any size are packed, and nothing after them is lost: 4 GiB and more (all holes
// here, so the archive stays small where the system reports holes), and beyond 8 GiB, where the
// size goes through a pax record. The tar reader takes each back with its whole length.
TEST_F(CreateCommand, FilesOfFourGibibytesOrMoreArePacked) {
  WriteFile("small", "s");
  WriteFile("last", "l");
  for (uint64_t size : {uint64_t{0xFFFFFFFF}, uint64_t{0x100000000}, uint64_t{0x100000200}, uint64_t{9} << 30}) {
    SCOPED_TRACE(size);
    WriteFile("huge", "");
    std::filesystem::resize_file("huge", size);
    // Where the system reports no holes the file would be copied whole: gigabytes are a bench.
    std::vector<platform::DataRun> runs;
    const int fd = platform::OpenReadDescriptor("huge");
    const bool holes = platform::DataRuns(fd, size, runs);
    platform::CloseDescriptor(fd);
    if (!holes) GTEST_SKIP() << "the file system reports no holes";
    Outcome o = run("out.tar", TypeTar, Files({"small", "huge", "last"}));
    EXPECT_EQ(o.code, 0) << o.message;
    CArchive archive;
    ASSERT_TRUE(archive.openForReading("out.tar"));
    std::vector<std::pair<std::string, uint64_t>> entries;
    CEntryHeader entry;
    while (archive.readHeader(entry)) {
      entries.emplace_back(entry.name, entry.contentSize());
      ASSERT_TRUE(archive.skipData());
    }
    EXPECT_EQ(entries, (std::vector<std::pair<std::string, uint64_t>>{{"small", 1}, {"huge", size}, {"last", 1}}));
  }
}

namespace {

// The entries of an archive as the tar reader hands them out.
std::vector<CEntryHeader> ReadBack(const std::string& path) {
  std::vector<CEntryHeader> entries;
  CArchive archive;
  EXPECT_TRUE(archive.openForReading(path));
  CEntryHeader entry;
  while (archive.readHeader(entry)) {
    entries.push_back(entry);
    EXPECT_TRUE(archive.skipData());
  }
  return entries;
}

const CEntryHeader* Find(const std::vector<CEntryHeader>& entries, const std::string& name) {
  for (const CEntryHeader& e : entries) {
    if (e.name == name) return &e;
  }
  ADD_FAILURE() << "no entry " << name;
  return nullptr;
}

}  // namespace

// Times of any value from the status, to the nanosecond: octal where the field holds them,
// else a pax record, which then keeps the fraction too.
TEST_F(CreateCommand, TimesOfAnyValue) {
  struct Case {
    const char* name;
    int64_t seconds;
    uint32_t nanoseconds;
    uint32_t storedNanoseconds;  // what the archive keeps of the fraction
  } cases[] = {
      {"y1960", -305121600, 250000000, 250000000},
      {"y1970", 0, 0, 0},
      {"y2023", 1700000000, 0, 0},
      {"y2200", 7258118400, 500000000, 0},
      {"y2300", 10413792000, 500000000, 500000000},
  };
  std::vector<FileSpec> files;
  for (const Case& c : cases) {
    platform::COutputFile file;
    ASSERT_EQ(file.create("", c.name, 0644), platform::PlaceResult::Done);
    ASSERT_TRUE(file.write("t", 1));
    const platform::Timestamp time(c.seconds, c.nanoseconds);
    ASSERT_TRUE(file.finish(time, time));
    platform::FileStatus status;
    ASSERT_TRUE(platform::GetFileStatus(c.name, status));
    if (status.mtime != c.seconds) GTEST_SKIP() << "the file system cannot hold " << c.name;
    files.push_back({c.name, ""});
  }
  ASSERT_EQ(run("t.tar", TypeTar, files).code, 0);
  const std::vector<CEntryHeader> entries = ReadBack("t.tar");
  for (const Case& c : cases) {
    const CEntryHeader* e = Find(entries, c.name);
    ASSERT_TRUE(e && e->mtime);
    EXPECT_EQ(e->mtime->seconds, c.seconds) << c.name;
    // Windows keeps times to the 100 ns; each fraction here is a multiple of that.
    EXPECT_EQ(e->mtime->nanoseconds, c.storedNanoseconds) << c.name;
  }
}

#ifndef _WIN32
// Every kind of entry a POSIX tree holds, stored as what it is: a link as a link with its text
// (never followed, an absolute one included), the later names of a file as links to its first
// name, a FIFO as a FIFO; a socket is left out and reported once the archive is finished. Owners
// with their names, looked up on this system.
TEST_F(CreateCommand, EveryKindStoredAsWhatItIs) {
  MakeDirectories("t/sub");
  WriteFile("t/f", "data");
  ASSERT_EQ(::symlink("f", "t/link"), 0);
  ASSERT_EQ(::symlink("sub", "t/dlink"), 0);
  ASSERT_EQ(::symlink("/etc/hostname", "t/abs"), 0);
  ASSERT_EQ(::link("t/f", "t/sub/second"), 0);
  ASSERT_EQ(::mkfifo("t/fifo", 0644), 0);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "t/socket");
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(listener);

  Outcome o = run("k.tar", TypeTar, Files({"t"}));
  EXPECT_EQ(o.code, ErrFileRead);
  EXPECT_EQ(o.message, "can't archive a socket[t\\socket]");
  const std::vector<CEntryHeader> entries = ReadBack("k.tar");
  EXPECT_EQ(entries.size(), 8u) << "every entry but the socket";
  struct Want {
    const char* name;
    EntryKind kind;
    const char* target;
    uint64_t size;
  } wants[] = {
      {"t/link", EntryKind::symbolicLink, "f", 0},  {"t/dlink", EntryKind::symbolicLink, "sub", 0},
      {"t/abs", EntryKind::symbolicLink, "/etc/hostname", 0}, {"t/fifo", EntryKind::fifo, "", 0},
      {"t/sub/", EntryKind::directory, "", 0},
  };
  for (const Want& w : wants) {
    const CEntryHeader* e = Find(entries, w.name);
    if (!e) continue;
    EXPECT_EQ(e->kind, w.kind) << w.name;
    EXPECT_EQ(e->linkTarget, w.target) << w.name;
    EXPECT_EQ(e->size, w.size) << w.name;
  }
  // The two names of the file: whichever the walk met first holds the data, the other links it.
  const CEntryHeader* first = Find(entries, "t/f");
  const CEntryHeader* second = Find(entries, "t/sub/second");
  ASSERT_TRUE(first && second);
  const CEntryHeader* data = first->kind == EntryKind::regular ? first : second;
  const CEntryHeader* link = data == first ? second : first;
  EXPECT_EQ(data->size, 4u);
  EXPECT_EQ(link->kind, EntryKind::hardLink);
  EXPECT_EQ(link->linkTarget, data->name);
  EXPECT_EQ(link->size, 0u);
  std::string user, group;
  if (!platform::UserName(::getuid(), user)) user = ::getuid() == 0 ? "root" : "";
  platform::GroupName(::getgid(), group);
  EXPECT_EQ(data->userName, user);
  EXPECT_EQ(data->groupName, group);

  // Followed, the links are what they lead to: the file's bytes, the directory with its tree;
  // the absolute one leads outside the tree and is left out of this one.
  std::filesystem::remove("t/abs");
  std::filesystem::remove("t/socket");
  dereference = true;
  ASSERT_EQ(run("d.tar", TypeTar, Files({"t"})).code, 0);
  const std::vector<CEntryHeader> followed = ReadBack("d.tar");
  const CEntryHeader* l = Find(followed, "t/link");
  const CEntryHeader* d = Find(followed, "t/dlink/");
  ASSERT_TRUE(l && d);
  EXPECT_TRUE(l->kind == EntryKind::regular || l->kind == EntryKind::hardLink) << "a name of the file";
  EXPECT_EQ(d->kind, EntryKind::directory);
  Find(followed, "t/dlink/second");
}
#endif

// Code page 932: a folder named U+8868 (bytes 0x95 0x5C) is stored with its trail byte whole,
// not as a separator turned into '/'.
class DoubleByteCreate : public CreateCommand {
protected:
  void SetUp() override {
    if (!platform::IsLeadByte(0x95)) GTEST_SKIP() << "code page without double-byte characters";
    CreateCommand::SetUp();
  }
};

TEST_F(DoubleByteCreate, StoredNamesKeepTheTrailByte) {
  const std::string hyo = "\x95\x5C";
  MakeDirectories(hyo);
  WriteFile(hyo + "\\" + hyo + ".txt", "x");
  ASSERT_EQ(run("out.tar", TypeTar, Files({hyo.c_str()})).code, 0);
  EXPECT_EQ(Names(ParseTar(ReadFile("out.tar"))),
            (std::vector<std::string>{hyo + "/", hyo + "/" + hyo + ".txt"}));
}

// The whole job as create shows it: the selected files' bytes as they are packed, never more than
// the total, the total at the end. A cancel ends the command with 0x8020, before the problem met
// earlier, and leaves no archive behind.
TEST_F(CreateCommand, ProgressCountsTheFilesBytesAndCancelDeletesTheArchive) {
  struct Sink : IProgressSink {
    bool notify(unsigned, const ProgressInfo&) override { return false; }
    bool advance(const JobProgress& job) override {
      jobs.push_back({job.done, job.total, job.entry});
      return cancelAt >= 0 && static_cast<int>(jobs.size()) > cancelAt;
    }
    struct Seen {
      uint64_t done, total;
      std::string entry;
    };
    std::vector<Seen> jobs;
    int cancelAt = -1;
  };
  WriteFile("big.bin", std::string(200000, 'b'));
  WriteFile("small.txt", "small");
  MakeDirectories("folder");
  std::vector<FileSpec> files = Files({"big.bin", "folder", "small.txt"});
#ifndef _WIN32
  // A link to nothing, followed, is passed over and reported once the archive is finished.
  std::filesystem::create_symlink("nowhere", "dangling");
  files.insert(files.begin(), FileSpec{"dangling", ""});
  dereference = true;
#endif
  for (int cancelAt : {-1, 2}) {
    SCOPED_TRACE(cancelAt);
    Sink sink;
    sink.cancelAt = cancelAt;
    progress = &sink;
    const std::string archive = cancelAt < 0 ? "whole.tar" : "cancelled.tar";
    Outcome o = run(archive, TypeTar, files);
    ASSERT_FALSE(sink.jobs.empty());
    for (const Sink::Seen& s : sink.jobs) {
      EXPECT_EQ(s.total, 200005u);
      EXPECT_LE(s.done, s.total);
    }
    if (cancelAt < 0) {
#ifndef _WIN32
      EXPECT_EQ(o.code, ErrFileRead);
#else
      EXPECT_EQ(o.code, 0);
#endif
      EXPECT_EQ(sink.jobs.back().done, 200005u);
      EXPECT_EQ(sink.jobs.back().entry, "");
      EXPECT_EQ(Names(ParseTar(ReadFile(archive))), (std::vector<std::string>{"big.bin", "folder/", "small.txt"}));
    } else {
      EXPECT_EQ(o.code, ErrCancelled);
      EXPECT_EQ(sink.jobs.back().entry, "big.bin");
      EXPECT_LT(sink.jobs.back().done, 200000u);
      EXPECT_FALSE(Exists(archive));
    }
  }
}
