// The create command driven through CCommandOptions: what it packs, under which names, and
// every way it fails, with the archive it leaves behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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
