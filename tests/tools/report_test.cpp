// The tool's one-line error reports: the archive named where the failure concerns it, the reason
// an archive does not open, and the pointer to the help after a mistake in the command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/common/kelpa_exception.h"
#include "tests/support/scratch_dir.h"
#include "tools/kelpa/report.h"

namespace {

// Checks the exact text of the tool's error reports against failures built by hand, so no command
// has to run. A small builder fills a CCommandFailure, and FailureReport turns it into text that
// is compared as a whole, line ends included. The reasons for an archive that does not open depend
// on the disk, so that test first puts files and a folder into a scratch directory, then asks
// WhyArchiveDoesNotOpen about them for reading and for writing.
CCommandFailure Failure(int32_t code, const char* message, const char* archive, char command = 'x') {
  CCommandFailure f;
  f.code = code;
  f.message = message;
  f.archiveName = archive;
  f.command = command;
  return f;
}

// Binary mode keeps line-end bytes as given on Windows too. ASSERT_NE needs a void function and,
// on failure, returns from this helper only: the calling test is marked failed but goes on.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// The code alone does not decide whether the archive is named: a message ending in ']' already
// names its file. So ErrHeaderRead with "(LongLink)" gets ": a.tar", while ErrArchiveWrite with
// "[x.txt]" does not. A final period goes only where the name follows; otherwise just trailing
// blanks are cut, as in "There is no file to archive. ".
TEST(Report, NamesTheArchiveWhereTheFailureConcernsIt) {
  struct Case {
    CCommandFailure failure;
    const char* line;
  } cases[] = {
      {Failure(ErrHeaderChecksum, "tar header checksum error.", "a.tar"),
       "kelpa: tar header checksum error: a.tar (0x8016)\n"},
      {Failure(ErrHeaderRead, "can't read tar header(LongLink)", "a.tar"),
       "kelpa: can't read tar header(LongLink): a.tar (0x8017)\n"},
      {Failure(ErrFileRead, "archive data damaged or cut short[big.bin]", "a.tgz"),
       "kelpa: archive data damaged or cut short[big.bin] (0x801a)\n"},
      {Failure(ErrArchiveWrite, "can't write file[x.txt]", "a.tar"), "kelpa: can't write file[x.txt] (0x8013)\n"},
      {Failure(ErrCancelled, "Cancel button was pushed.", "a.tar"), "kelpa: Cancel button was pushed. (0x8020)\n"},
      {Failure(ErrNoFileToArchive, "There is no file to archive. ", "a.tar", 'c'),
       "kelpa: There is no file to archive. (0x800d)\n"},
      {Failure(ErrMissingName, "Archive File is not specified.", "", '\0'),
       "kelpa: Archive File is not specified. (0x8019)\nTry 'kelpa --help'.\n"},
      {Failure(ErrCommandLine, "Invalid Arguments", "a.tar", '\0'),
       "kelpa: Invalid Arguments (0x801c)\nTry 'kelpa --help'.\n"},
      {Failure(ErrCommandLine, "unknown option '--zstd'", "a.tar"),
       "kelpa: unknown option '--zstd' (0x801c)\nTry 'kelpa --help'.\n"},
      {Failure(ErrNameList, "can't read the list of names[names.lst]", "a.tar", 'c'),
       "kelpa: can't read the list of names[names.lst] (0x8025)\n"},
      {Failure(ErrFileKept, "kept the existing file[d/a]", "a.tar"), "kelpa: kept the existing file[d/a] (0x8024)\n"},
      // Standard input and output: no file to look at for a reason, nor a name to show.
      {Failure(ErrArchiveOpen, "can't open archive file", "-"),
       "kelpa: can't open archive file: -: standard input holds no archive kelpa reads (0x8018)\n"},
      {Failure(ErrArchiveOpen, "can't open archive file", "-", 'c'),
       "kelpa: can't open archive file: -: standard output cannot be written (0x8018)\n"},
      {Failure(ErrArchiveOpen, "refusing to write an archive to a terminal", "-", 'c'),
       "kelpa: refusing to write an archive to a terminal (0x8018)\n"},
      {Failure(ErrHeaderChecksum, "tar header checksum error.", "-"), "kelpa: tar header checksum error. (0x8016)\n"},
      // A name from the archive can neither clear the screen nor forge a line of its own.
      {Failure(ErrFileRead, "archive data damaged or cut short[x\x1b[2J\nkelpa: done]", "a.tar"),
       "kelpa: archive data damaged or cut short[x\\033[2J\\nkelpa: done] (0x801a)\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.line, FailureReport(c.failure));
}

// Each pattern that matched no entry has a line of its own, in order, escaped.
TEST(Report, NamesEachPatternNotFound) {
  // The first pattern holds a newline itself, so splitting the message at newlines would give
  // three pieces for two patterns. The report has to come from unmatchedPatterns instead.
  CCommandFailure failure = Failure(ErrNotFound, "not found in archive: a\nb\nnot found in archive: c", "a.tar");
  // A list that is not empty, together with ErrNotFound, selects the report of one line per
  // pattern; with an empty list the message would be reported as a single line.
  failure.unmatchedPatterns = {"a\nb", "c"};
  EXPECT_EQ(FailureReport(failure),
            "kelpa: not found in archive: a\\nb (0x8023)\nkelpa: not found in archive: c (0x8023)\n");
}

TEST(Report, SaysWhyAnArchiveDoesNotOpen) {
  const CScratchDir scratch;
  const std::string dir = scratch.str();
  // Must exist before the checks on it: without it, reading would answer "no such file" and
  // writing would look at the parent directory instead.
  std::filesystem::create_directory(scratch.native() / "sub");
  struct Case {
    const char* name;
    // A literal converted to this string ends at its first NUL, so the 7z row writes 6 bytes, just
    // the length its signature needs. The lzop signature contains a NUL, hence the explicit length
    // of 8.
    std::string bytes;
    const char* why;
  } cases[] = {
      {"a.rar", "Rar!\x1A\x07\x01\x00", "rar data, which kelpa does not read"},
      {"a.tar.lzo", std::string("\x89LZO\0\r\n", 8), "lzop data, which kelpa does not read"},
      {"a.7z", "7z\xBC\xAF\x27\x1C\x00\x04", "7z data, which kelpa does not read"},
      {"a.zip", "PK\x03\x04\x14\x00", "zip data, which kelpa does not read"},
      {"notes.txt", "plain words\n",
       "not an archive kelpa reads (tar, cpio, ar or RPM, plain or compressed with gzip, bzip2,"
       " compress (.Z), xz, lzma, lzip, zstd or lz4)"},
      {"empty", "", "an empty file"},
  };
  for (const Case& c : cases) {
    const std::string path = dir + "/" + c.name;
    // Empty bytes still create the file, which is what tells "an empty file" from "no such file".
    WriteFile(path, c.bytes);
    EXPECT_EQ(c.why, WhyArchiveDoesNotOpen(path, false)) << c.name;
  }
  EXPECT_EQ("no such file", WhyArchiveDoesNotOpen(dir + "/missing.tgz", false));
  EXPECT_EQ("a directory", WhyArchiveDoesNotOpen(dir + "/sub", false));
  EXPECT_EQ("a directory", WhyArchiveDoesNotOpen(dir + "/sub", true));
  // For writing, a missing file is no failure in itself; the reason comes from its parent, here
  // the absent "nowhere".
  EXPECT_EQ("no such directory", WhyArchiveDoesNotOpen(dir + "/nowhere/a.tar", true));
  // The command defaults to 'x', so the report asks for the reason as a reader and puts it between
  // the name and the code.
  EXPECT_EQ("kelpa: can't open archive file: " + dir + "/missing.tgz: no such file (0x8018)\n",
            FailureReport(Failure(ErrArchiveOpen, "can't open archive file", (dir + "/missing.tgz").c_str())));
}

}  // namespace
