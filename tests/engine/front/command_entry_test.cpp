// The engine's entries: result codes, the diagnostic and usage text, how text reaches the
// caller's buffer, and the same run from words and from parsed options. Commands are replaced
// through the dispatcher's test hook where a test needs one to succeed, write text, or fail in a
// particular way.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/common/kelpa_exception.h"
#include "engine/front/command_entry.h"
#include "engine/front/run.h"

namespace {

// Written out here rather than taken from the engine, so that a change of one byte shows.
const std::string kUsage =
    "usage: KELPA.DLL <command> <option> archive.{tar,tar.gz,tar.bz2} filenames...\n"
    "    command:\n"
    "       EXTRACT: -x <files.tgz> [files...] \n"
    "       CREATE:  -c <files.tgz> [files...] \n"
    "       LIST:    -l <files.tgz> [files...] \n"
    "       PRINT:   -p <files.tgz> [files...] \n"
    "    option: (default value)\n"
    "       -z[N]     compress by gzip(.tar.gz) with level N(default:6)\n"
    "       -B[N]     compress by bzip2(.tar.bz2) with level N(default:9)\n"
    "       -G        not make tar archive.(.tar/.tar.gz/.tar.bz2)\n"
    "                 make compress only archive.(.gz/.bz2)\n"
    "       --use-directory=[0|1](1)  effective directory name\n"
    "       --display-dialog=[0|1](0)  display dialog box\n"
    "       --message-loop=[0|1](1)  run message loop\n"
    "       --bzip2=[N]     compress by bzip2 with level N\n"
    "    ignore option,command: a,v,V,I,i,f,e,g,S,A,b,N,U,--xxxx=xxx\n";

// What a call returned, what it left in the buffer and the count it reported. The text stays empty
// for a buffer of size 0, which has no room even for a terminator.
struct Result {
  int32_t code;
  std::string text;
  uint32_t count;
};

// Runs RunTar with a buffer of size characters and a guard byte behind it.
Result RunLine(const char* line, uint32_t size, WindowHandle window = nullptr) {
  // The extra byte at index size holds '#', and a call that writes there fails the check below.
  // For size 0 the pointer passed on is the address of that guard byte itself.
  std::string buffer(size + 1, '#');
  // A value no test expects, so a call that leaves the count unset shows up.
  uint32_t count = 12345;
  const int32_t code = RunTar(window, line, &buffer[0], size, &count);
  EXPECT_EQ(buffer[size], '#') << "written past the buffer";
  Result r{code, std::string(), count};
  if (size > 0) {
    r.text = buffer.c_str();
    // The count excludes the terminator. Reading the text up to the first zero byte and comparing
    // lengths also catches a missing terminator or a zero byte inside the text.
    EXPECT_EQ(r.text.size(), count);
  }
  return r;
}

// Installs a command for the length of one test.
class WithCommand : public ::testing::Test {
protected:
  // The hook is a plain function pointer, so a lambda passed here can't capture. Commands hand
  // results back through static or namespace variables instead.
  static void Use(void (*command)(CRunContext&)) { commandOverrideForTesting = command; }
  // Runs even when an ASSERT ends the test early. Without the reset, the replaced command would
  // stay in place for later tests in the same process.
  void TearDown() override { commandOverrideForTesting = nullptr; }
};

TEST(Tar, WritesTheDiagnosticAndTheUsageText) {
  // The report gives the buffer size in hexadecimal: 256 appears as 100 here, and 4096 as 1000
  // below. That is why the two runs can't share one expected string.
  const std::string expected =
      "KELPA Error(0x8019): Archive File is not specified.\n"
      "Tar((HWND)0,(LPCSTR)c,,(DWORD)100)\n" + kUsage;
  const Result whole = RunLine("c", 4096);
  EXPECT_EQ(whole.code, ErrMissingName);
  EXPECT_EQ(whole.text, "KELPA Error(0x8019): Archive File is not specified.\n"
                        "Tar((HWND)0,(LPCSTR)c,,(DWORD)1000)\n" + kUsage);

  // 256 bytes hold 255 characters and the terminator. The two report lines take 87 characters, so
  // the cut falls after 168 characters of the usage text.
  const Result cut = RunLine("c", 256);
  EXPECT_EQ(cut.code, ErrMissingName);
  EXPECT_EQ(cut.text, expected.substr(0, 255));
  EXPECT_EQ(cut.count, 255u);

  // Tar has no count parameter but must leave the same cut text as RunTar. The array is 256 bytes
  // because the size is part of the echoed call.
  char plain[256];
  EXPECT_EQ(Tar(nullptr, "c", plain, sizeof plain), ErrMissingName);
  EXPECT_EQ(std::string(plain), expected.substr(0, 255));
}

TEST(Tar, EchoesTheLineAndTheWindowAsReceived) {
  // The double space, the quotes and the trailing tab must come back unchanged, which shows that
  // the raw line is echoed and not one rebuilt from its words. The window prints as lowercase
  // hexadecimal without a prefix.
  const Result r = RunLine("cq  \"a b\"\t", 4096, reinterpret_cast<WindowHandle>(0xBEEF));
  EXPECT_EQ(r.code, ErrCommandLine);
  EXPECT_EQ(r.text.substr(0, r.text.find(kUsage)),
            "KELPA Error(0x801c): Invalid Arguments\n"
            "Tar((HWND)beef,(LPCSTR)cq  \"a b\"\t,,(DWORD)1000)\n");
}

TEST(Tar, KeepsAtMostTheCapacityAndTheTerminator) {
  const struct {
    uint32_t size;
    const char* text;
  } cases[] = {
      {1, ""},
      {2, "K"},
      {10, "KELPA Err"},
  };
  for (const auto& c : cases) {
    const Result r = RunLine("", c.size);
    EXPECT_EQ(r.code, ErrMissingName);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.count, std::strlen(c.text));
  }
  // With size 0 not even a terminator may be written. RunLine's guard sits at index 0 in this
  // case, so a stray terminator would overwrite it.
  const Result none = RunLine("", 0);
  EXPECT_EQ(none.code, ErrMissingName);
  EXPECT_EQ(none.count, 0u);

  // A null buffer counts as no room, whatever size is claimed: the count drops from 7 to 0 and the
  // error code still comes back. The next call shows that a null line gives the same error as an
  // empty one, and that the count pointer may be null.
  uint32_t count = 7;
  EXPECT_EQ(RunTar(nullptr, "c", nullptr, 256, &count), ErrMissingName);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(RunTar(nullptr, nullptr, nullptr, 0, nullptr), ErrMissingName);
}

TEST(Tar, ReportsEachErrorOfTheLineWithItsCode) {
  // Several messages share one code, such as the two under 0x8019, so both the code and the first
  // line are compared.
  const struct {
    const char* line;
    int32_t code;
    const char* firstLine;
  } cases[] = {
      {"", ErrMissingName, "KELPA Error(0x8019): Archive File is not specified.\n"},
      {"c a.tar", ErrMissingName, "KELPA Error(0x8019): no file to archive is specified.\n"},
      {"cf", ErrCommandLine, "KELPA Error(0x801c): 'f' follow no directory name\n"},
      {"cq a b", ErrCommandLine, "KELPA Error(0x801c): Invalid Arguments\n"},
      {"c @front_missing.rsp", ErrCommandLine, "KELPA Error(0x801c): commandline split error\n"},
      // No command letter: parsing succeeds and the dispatcher refuses.
      {"z a.tar b", ErrCommandLine, "KELPA Error(0x801c): Command not specified.\n"},
      {"-v a.tar b", ErrCommandLine, "KELPA Error(0x801c): Command not specified.\n"},
  };
  for (const auto& c : cases) {
    const Result r = RunLine(c.line, 4096);
    EXPECT_EQ(r.code, c.code) << c.line;
    // Adding 1 keeps the newline in the compared text. If there were no newline, npos + 1 would
    // wrap to 0 and the empty result would fail the comparison.
    EXPECT_EQ(r.text.substr(0, r.text.find('\n') + 1), c.firstLine) << c.line;
    EXPECT_EQ(r.text.substr(r.text.size() - kUsage.size()), kUsage) << c.line;
  }
}

TEST_F(WithCommand, SuccessWritesNothingAtAll) {
  Use([](CRunContext&) {});
  // Size 1 has room for the terminator alone. As RunLine fills the buffer with '#', an empty text
  // proves that success still writes the terminator.
  for (uint32_t size : {1u, 256u}) {
    const Result r = RunLine("cfz a.tgz b", size);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.text, "");
    EXPECT_EQ(r.count, 0u);
  }
}

TEST_F(WithCommand, TextBeforeAFailureStaysInFront) {
  // The command writes first and throws afterwards, so its text must survive the failure and come
  // before the report. The 42 is expected in decimal although the report prints numbers in
  // hexadecimal.
  Use([](CRunContext& o) {
    o.output << "entry 1\n" << 42 << "\n";
    throw CKelpaException(msg::HeaderChecksum, ErrHeaderChecksum);
  });
  const Result r = RunLine("l a.tar", 4096);
  EXPECT_EQ(r.code, ErrHeaderChecksum);
  EXPECT_EQ(r.text, "entry 1\n42\nKELPA Error(0x8016): tar header checksum error.\n"
                    "Tar((HWND)0,(LPCSTR)l a.tar,,(DWORD)1000)\n" + kUsage);
}

TEST_F(WithCommand, OutputPastTheCapacityIsDroppedAndTheCommandGoesOn) {
  // Static, because the command can't capture a local variable. It is reset on the next line since
  // a static keeps its value if the test is repeated in one process.
  static bool finished;
  finished = false;
  Use([](CRunContext& o) {
    // Offers 10,000 characters to a buffer that keeps 99. The write call after it covers
    // unformatted output as well, and the stream must still report good, so a command that checks
    // its stream doesn't stop early.
    for (int i = 0; i < 1000; ++i) o.output << "0123456789";
    o.output.write("abc", 3);
    finished = o.output.good();
  });
  const Result r = RunLine("x a.tar", 100);
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(finished);
  EXPECT_EQ(r.text.size(), 99u);
  EXPECT_EQ(r.text.substr(0, 12), "012345678901");
}

// Failures that are not the engine's own still never cross the entry.
TEST_F(WithCommand, ForeignFailuresBecomeInternalErrors) {
  // Covers an allocation failure, a length_error from reserve, which must read like an allocation
  // failure, another standard exception, whose what() text is appended, and a thrown int, which
  // has no text to show.
  const struct {
    void (*command)(CRunContext&);
    const char* firstLine;
  } cases[] = {
      {[](CRunContext&) { throw std::bad_alloc(); },
       "KELPA Error(0x8021): not enough memory\n"},
      {[](CRunContext&) { std::string().reserve(std::string().max_size() + 1); },
       "KELPA Error(0x8021): not enough memory\n"},
      {[](CRunContext&) { throw std::runtime_error("disk on fire"); },
       "KELPA Error(0x8021): internal error: disk on fire\n"},
      {[](CRunContext&) { throw 42; }, "KELPA Error(0x8021): internal error\n"},
  };
  for (const auto& c : cases) {
    Use(c.command);
    // The line has to parse without error, or the replaced command would not be reached.
    const Result r = RunLine("c a.tar b", 4096);
    EXPECT_EQ(r.code, ErrInternal);
    EXPECT_EQ(r.text.substr(0, r.text.find('\n') + 1), c.firstLine);
  }
}

TEST_F(WithCommand, StreamsKeepOutputAndReportApart) {
  Use([](CRunContext& o) {
    // 1 << 20 is 1,048,576 characters, all of which must arrive: the stream entry has no capacity
    // that cuts the output. Its last argument just shows up in the report as the DWORD, 0 here and
    // ff for 255 below.
    o.output << std::string(1 << 20, 'd');
    throw CKelpaException(msg::ArchiveOpen, ErrArchiveOpen);
  });
  std::ostringstream output, diagnostics;
  EXPECT_EQ(RunTarToStream(nullptr, "p a.tar", output, diagnostics, 0), ErrArchiveOpen);
  EXPECT_EQ(output.str(), std::string(1 << 20, 'd'));
  EXPECT_EQ(diagnostics.str(), "KELPA Error(0x8018): can't open archive file\n"
                               "Tar((HWND)0,(LPCSTR)p a.tar,,(DWORD)0)\n" + kUsage);

  std::ostringstream both;
  // Decimal numbers go in before and after the run. If the report's hexadecimal format leaked into
  // the caller's stream, the second 10 would come out as a.
  both << 10 << ' ';
  EXPECT_EQ(RunTarToStream(nullptr, "p a.tar", both, 255), ErrArchiveOpen);
  both << 10;
  const std::string text = both.str();
  EXPECT_EQ(text.substr(0, 3), "10 ");
  // The report starts after the 3 characters of "10 " and the command's 1 << 20 characters. The 46
  // compared characters are the 45 of the first line with its newline, plus the T of the next.
  EXPECT_EQ(text.substr(3 + (1 << 20), 46), "KELPA Error(0x8018): can't open archive file\nT");
  EXPECT_NE(text.find(",,(DWORD)ff)\n"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 2), "10") << "the caller's stream keeps its number format";
}

// ---- words and parsed options -------------------------------------------------------------------

// Runs RunWords with a buffer of size characters and a guard byte behind it.
Result RunWordList(const std::vector<std::string>& words, uint32_t size) {
  // Needs a size of at least 1, because the text is read up to the terminator without a check for
  // an empty buffer.
  std::string buffer(size + 1, '#');
  uint32_t count = 12345;
  const int32_t code = RunWords(nullptr, words, &buffer[0], size, &count);
  EXPECT_EQ(buffer[size], '#') << "written past the buffer";
  return Result{code, buffer.c_str(), count};
}

TEST(RunWords, ReportsAsTarDoesWithTheWordsShownAsALine) {
  // The words are joined by spaces for the report, with quotes around the one holding a space and
  // the empty one, so that their bounds stay visible. The plain word cq stays bare.
  const Result r = RunWordList({"cq", "a b", ""}, 4096);
  EXPECT_EQ(r.code, ErrCommandLine);
  EXPECT_EQ(r.text, "KELPA Error(0x801c): Invalid Arguments\n"
                    "Tar((HWND)0,(LPCSTR)cq \"a b\" \"\",,(DWORD)1000)\n" + kUsage);
  EXPECT_EQ(r.count, r.text.size());
  const Result cut = RunWordList({"c"}, 10);
  EXPECT_EQ(cut.code, ErrMissingName);
  EXPECT_EQ(cut.text, "KELPA Err");
}

// What the last command run by the hook was given.
CCommandOptions lastOptions;

TEST_F(WithCommand, WordsReachTheCommandWhole) {
  // Copies the options out, so the test can inspect them after the run has ended.
  Use([](CRunContext& run) { lastOptions = run.options; });
  CCommandFailure failure;
  std::ostringstream output;
  // The quotes inside the second word are part of the name, and the space in the third doesn't
  // split it. Words given separately must not go through line splitting again.
  EXPECT_EQ(RunWordsQuietly(nullptr, {"cfz", "a \"b\".tgz", "two words"}, output, failure), 0);
  EXPECT_EQ(lastOptions.archiveName, "a \"b\".tgz");
  // An ASSERT, since the next line indexes the first element and must not run on an empty list.
  ASSERT_EQ(lastOptions.fileList.size(), 1u);
  EXPECT_EQ(lastOptions.fileList[0].pattern, "two words");
  EXPECT_EQ(lastOptions.compressionType, command_type::TarGzip);
  const Result r = RunWordList({"cfz", "a \"b\".tgz", "two words"}, 256);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.text, "") << "success writes nothing";
}

TEST_F(WithCommand, ParsedOptionsRunAsTheyAreAndTheFailureComesBackWhole) {
  Use([](CRunContext& run) {
    lastOptions = run.options;
    run.output << "text of the command\n";
    throw CKelpaException(msg::ArchiveOpen, ErrArchiveOpen);
  });
  CCommandOptions options;
  options.command = 'c';
  options.archiveName = "C:\\tmp\\a b.tgz";
  options.compressionType = command_type::TarGzip;
  // A pattern the command language would read as letters, below a base of its own.
  options.fileList.push_back(FileSpec{"-x.txt", "C:\\folder\\"});
  std::ostringstream output;
  CCommandFailure failure;
  // Stale text put in on purpose: a run must replace what an earlier one left in the failure
  // record.
  failure.message = "left from before";
  EXPECT_EQ(RunCommandQuietly(options, nullptr, output, failure), ErrArchiveOpen);
  EXPECT_EQ(failure.code, ErrArchiveOpen);
  EXPECT_EQ(failure.message, "can't open archive file");
  // The record also carries the archive name, command letter and compression type from the
  // options, so a caller can describe the failure without keeping them. The message is bare,
  // without the error prefix or newline of the written report.
  EXPECT_EQ(failure.archiveName, "C:\\tmp\\a b.tgz");
  EXPECT_EQ(failure.command, 'c');
  EXPECT_EQ(failure.compressionType, command_type::TarGzip);
  EXPECT_EQ(output.str(), "text of the command\n") << "no report is written";
  ASSERT_EQ(lastOptions.fileList.size(), 1u);
  EXPECT_EQ(lastOptions.fileList[0].pattern, "-x.txt");
  EXPECT_EQ(lastOptions.fileList[0].baseDir, "C:\\folder\\");

  // The same failure record is used again: success must clear both the code and the message of the
  // failed run before it.
  Use([](CRunContext&) {});
  EXPECT_EQ(RunCommandQuietly(options, nullptr, output, failure), 0);
  EXPECT_EQ(failure.code, 0);
  EXPECT_EQ(failure.message, "");
}

TEST_F(WithCommand, ParsedOptionsMeetTheDispatchersChecksAndForeignFailures) {
  // No replacement command is installed yet, so the refusal comes from the dispatcher itself.
  // Options passed in directly get the same check as a parsed line without a command letter.
  CCommandOptions none;  // no command letter
  std::ostringstream output;
  CCommandFailure failure;
  EXPECT_EQ(RunCommandQuietly(none, nullptr, output, failure), ErrCommandLine);
  EXPECT_EQ(failure.message, "Command not specified.");

  Use([](CRunContext&) { throw std::bad_alloc(); });
  CCommandOptions create;
  create.command = 'c';
  EXPECT_EQ(RunCommandQuietly(create, nullptr, output, failure), ErrInternal);
  EXPECT_EQ(failure.message, "not enough memory");
}

}  // namespace
