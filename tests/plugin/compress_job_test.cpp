// The compress job driven directly, with the plug-in linked into the test program: failing
// allocations, the Windows 9x file services, the command handed to the engine. The DLL itself is
// tested through LoadLibrary in entry_points_test.cpp.
#include <gtest/gtest.h>

#include <condition_variable>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "boundary/record_allocator.h"
#include "engine/common/command_options.h"
#include "kpe.h"
#include "plugin/compress_job.h"
#include "plugin/file_services.h"
#include "plugin/module_state.h"
#include "plugin_test_support.h"

using namespace plugintest;
using plugin::CCompressJob;

namespace {

// The module state as DllMain would set it up, with this program as the string module: it has
// no string table, so the job's texts are the built-in fallbacks.
class CModuleEnvironment : public ::testing::Environment {
public:
  void SetUp() override { plugin::ModuleLoad(GetModuleHandleW(nullptr)); }
  void TearDown() override { plugin::ModuleUnload(); }
};
// Runs during static initialization, before main, so the environment is registered by the time the
// tests start. GoogleTest takes ownership of the object and deletes it, so nothing here may.
const auto* const moduleEnvironment = ::testing::AddGlobalTestEnvironment(new CModuleEnvironment);

// Deleter for JobPtr: a job made by CCompressJob::Create goes back through its own Destroy instead
// of a plain delete, also when a failed ASSERT leaves the test early.
struct CJobRelease {
  void operator()(CCompressJob* job) const { job->Destroy(1); }
};
using JobPtr = std::unique_ptr<CCompressJob, CJobRelease>;

// Makes a job holding just a path and the compress flag. The record o is gone when this returns,
// and so, in many tests, is the text behind path, so the job works from the copies SetOptions
// took. The checks are EXPECT because ASSERT needs a function returning void.
JobPtr JobFor(const wchar_t* path, DWORD compress = 1) {
  JobPtr job(CCompressJob::Create(0, nullptr));
  FormatOptions o{};
  o.structSize = sizeof(o);
  o.filePath = path;
  o.compressFile = compress;
  EXPECT_EQ(job->SetOptions(&o), 0);
  return job;
}

// Makes the n-th allocation fail while alive.
class CFailingAllocation {
public:
  // Counting starts at this constructor, so open the scope right before the call under test: an
  // allocation made in between would use up the count. Passing 0 in the destructor turns the
  // failures off again.
  explicit CFailingAllocation(long n) { records::FailAllocation(n); }
  ~CFailingAllocation() { records::FailAllocation(0); }
};

// Fails the first allocation, then the second and so on, until a run gets through with none
// failing. Each failed run has to answer 2, clear the job pointer and bring the block count back
// to where it began.
TEST(Allocation, EveryFailureOfInitExportFormatAnswersTwoAndLeavesNothing) {
  FormatOptions o{};
  o.structSize = sizeof(o);
  o.filePath = L"C:\\some folder\\report.pdf";
  o.compressFile = 1;
  const long before = records::LiveBlocks();
  long n = 1;
  // A success is the only way out of the loop. With the six allocations named below, n = 1 to 6
  // fail and n = 7 is the first run to succeed, hence the lower bound of 7.
  for (;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
    // Starts as a non-null value so that the nullptr check below proves the call cleared it, not
    // that it was left alone.
    void* job = reinterpret_cast<void*>(1);
    OutputFileList* list = nullptr;
    LONG result;
    {
      // The inner block ends the injected failure before the result is looked at, so neither the
      // checks nor KPETermExportFormatW run with an allocation still set to fail.
      CFailingAllocation failing(n);
      result = KPEInitExportFormatW(0, nullptr, 0, &o, &job, &list);
    }
    if (result == 0) {
      KPETermExportFormatW(job, 0);
      break;
    }
    EXPECT_EQ(result, 2);
    EXPECT_EQ(job, nullptr);
    // Checked in every round, so a leak is reported together with the number of the allocation
    // whose failure caused it.
    EXPECT_EQ(records::LiveBlocks(), before);
  }
  // The job, the private copy of the options, the path, file name, folder and archive path.
  EXPECT_GE(n, 7);
  EXPECT_EQ(records::LiveBlocks(), before);
}

TEST(Allocation, SplitPathNamesThePartItCouldNotCopy) {
  const long before = records::LiveBlocks();
  {
    JobPtr job = JobFor(L"C:\\folder\\report.pdf");
    {
      // SplitPath makes two copies and reports them differently: a failure of the first gives the
      // parsing message, a failure of the second the plain memory message.
      CFailingAllocation failing(1);
      EXPECT_FALSE(job->SplitPath());
    }
    EXPECT_STREQ(job->GetErrorText(), L"Failed parsing the directory path to set the variables!");
    {
      CFailingAllocation failing(2);
      EXPECT_FALSE(job->SplitPath());
    }
    EXPECT_STREQ(job->GetErrorText(), L"Memory allocation failure");
    // After the second allocation fails, the part already copied is gone too: the job never keeps
    // half a split, and both texts are null.
    EXPECT_EQ(job->fileNameText(), nullptr);
    EXPECT_EQ(job->folderText(), nullptr);
  }
  EXPECT_EQ(records::LiveBlocks(), before);
}

TEST(Allocation, EncodeAndDecodeFailWholeWithTwo) {
  const long before = records::LiveBlocks();
  {
    JobPtr job = JobFor(L"C:\\folder\\report.pdf");
    // DecodeOptions makes at least two allocations, and the loss of either must answer 2 with no
    // record. The pointer starts as 1 to show that it is really cleared.
    for (long n : {1, 2}) {
      FormatOptions* record = reinterpret_cast<FormatOptions*>(1);
      CFailingAllocation failing(n);
      EXPECT_EQ(job->DecodeOptions(&record), 2) << n;
      EXPECT_EQ(record, nullptr);
    }
    FormatOptions* record = nullptr;
    WORD size = 0;
    // Declared after job, so it is destroyed first, and the job is torn down with allocations
    // working normally again.
    CFailingAllocation failing(1);
    EXPECT_EQ(job->EncodeOptions(&record, &size), 2);
  }
  EXPECT_EQ(records::LiveBlocks(), before);
}

TEST(EncodeOptions, RefusesAPathWhoseRecordSizeWouldWrap) {
  // 14 + 2 x 32760 = 65534 bytes still has a 16-bit size; one character more does not.
  for (size_t length : {32760u, 32761u}) {
    std::wstring path(length, L'p');
    JobPtr job = JobFor(path.c_str());
    FormatOptions* record = nullptr;
    WORD size = 0;
    LONG result = job->EncodeOptions(&record, &size);
    if (length == 32760) {
      ASSERT_EQ(result, 0);
      EXPECT_EQ(size, 65534);
      EXPECT_EQ(record->flatSize, 65534);
      // On success the record belongs to the caller and goes back through KPEFreeFormatOptions.
      KPEFreeFormatOptions(0, record);
    } else {
      // 14 + 2 x 32761 = 65536, which a 16-bit size would store as 0. The job answers 5 instead,
      // and there is no record to free.
      EXPECT_EQ(result, 5);
    }
  }
}

TEST(SplitPath, SplitsAtTheLastBackslashOnly) {
  const struct {
    const wchar_t* path;
    const wchar_t* folder;
    const wchar_t* fileName;
  } cases[] = {
      {L"C:\\reports\\2024\\report.pdf", L"C:\\reports\\2024\\", L"report.pdf"},
      {L"report.pdf", L"", L"report.pdf"},
      {L"C:\\reports\\", L"C:\\reports\\", L""},
      {L"C:/reports/report.pdf", L"", L"C:/reports/report.pdf"},
      {L"\\\\server\\share\\a b.txt", L"\\\\server\\share\\", L"a b.txt"},
      {L"C:\\\u65e5\u672c\\\u8868.txt", L"C:\\\u65e5\u672c\\", L"\u8868.txt"},
      {L"C:\\x\\\xD83D\xDE00.txt", L"C:\\x\\", L"\xD83D\xDE00.txt"},
      {L"", L"", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.path));
    JobPtr job = JobFor(c.path);
    ASSERT_TRUE(job->SplitPath());
    EXPECT_STREQ(job->folderText(), c.folder);
    EXPECT_STREQ(job->fileNameText(), c.fileName);
  }
}

// The test program has no string table, so id 4242 falls back to the text passed in. The lengths
// surround the limit: 299 characters stay whole, 300 lose the last one, and for shorter texts
// substr returns the full string.
TEST(SetErrorText, CutsAFallbackToTwoHundredNinetyNineCharacters) {
  JobPtr job = JobFor(L"C:\\x\\y");
  for (size_t length : {1u, 298u, 299u, 300u, 1000u}) {
    std::wstring fallback(length, L'f');
    job->SetErrorText(4242, fallback.c_str());
    EXPECT_EQ(std::wstring(job->GetErrorText()), fallback.substr(0, 299)) << length;
  }
}

TEST(SetErrorText, PrefersTheStringTable) {
  // Loaded as a data file, the DLL gives access to its string table without its DllMain being run.
  HMODULE dll = LoadLibraryExW((ProgramFolder() + L"kelpa.dll").c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(dll, nullptr);
  HMODULE saved = plugin::stringModule;
  plugin::stringModule = dll;
  JobPtr job = JobFor(L"C:\\x\\y");
  // The fallback deliberately differs from the table's text for 1001, so the result shows which of
  // the two was used. Id 4242 is not in the table and shows the other branch.
  job->SetErrorText(1001, L"Memory allocation failure");
  EXPECT_STREQ(job->GetErrorText(), L"Failed parsing the directory path to set the variables!");
  job->SetErrorText(4242, L"not in the table");
  EXPECT_STREQ(job->GetErrorText(), L"not in the table");
  // The module state is put back before FreeLibrary, so stringModule never refers to an unloaded
  // module.
  plugin::stringModule = saved;
  FreeLibrary(dll);
}

// ---- the file services in both families --------------------------------------------------

class CWin9x {
public:
  // Switches the process-wide family flag and puts the earlier value back at the end of the scope,
  // so one loop can run the same checks through both code paths.
  explicit CWin9x(bool on) : saved(plugin::isWin9x) { plugin::isWin9x = on; }
  ~CWin9x() { plugin::isWin9x = saved; }

private:
  bool saved;
};

TEST(FileServices, AnsiAndWidePathsAgree) {
  for (bool win9x : {false, true}) {
    SCOPED_TRACE(win9x ? "Windows 9x" : "NT");
    CWin9x family(win9x);
    wchar_t buffer[MAX_PATH];
    DWORD n = plugin::GetTempFolderW(buffer, MAX_PATH);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(std::wstring(buffer), TempFolder());
    // The closing backslash is part of the result, so a file name can be appended directly.
    EXPECT_EQ(buffer[wcslen(buffer) - 1], L'\\');

    // The marks show whether a buffer that is too small was written to. The return value is then
    // the size needed, more than the 4 offered; that nothing is copied is checked for the Windows
    // 9x path only.
    wchar_t small[4] = {L'#', L'#', L'#', L'#'};
    EXPECT_GT(plugin::GetTempFolderW(small, 4), 4u) << "the size needed";
    if (win9x) {
      EXPECT_EQ(small[0], L'#') << "nothing is copied";
    }

    CScratchFolder folder(L"kelpa-delete");
    std::wstring file = folder.path() + L"gone.txt";
    ASSERT_TRUE(WriteBytes(file, "x"));
    EXPECT_TRUE(plugin::IsFolderW(folder.path().c_str()));
    // The same folder without its closing backslash: both spellings must be accepted.
    EXPECT_TRUE(plugin::IsFolderW(folder.path().substr(0, folder.path().size() - 1).c_str()));
    EXPECT_FALSE(plugin::IsFolderW(file.c_str())) << "a file is no folder";
    EXPECT_FALSE(plugin::IsFolderW((folder.path() + L"missing\\").c_str()));
    EXPECT_TRUE(plugin::DeletePathW(file.c_str()));
    EXPECT_FALSE(FileExists(file));
    // The file is gone by now, so a second delete has to report failure.
    EXPECT_FALSE(plugin::DeletePathW(file.c_str()));
  }
}

// ---- what the engine is given ---------------------------------------------------------------

// Stands in for the engine: records what it was given and what the process looked like.
struct CEngineCall {
  // A copy, not a reference: the tests read it after StartJob has returned, when the caller's
  // options need not exist any more.
  CCommandOptions options;
  WindowHandle window = nullptr;
  std::wstring currentDirectory;
  bool fileFound = false;
};
// Guards calls, inside and met, which several engine threads may touch at once. The other settings
// are written by the test before any job starts and only read while jobs run.
std::mutex callsMutex;
std::vector<CEngineCall> calls;
int32_t engineAnswer = 0;
std::string engineMessage;  // the failure's message when engineAnswer is not 0
// Calls wait here until this many are inside the engine at once (0: no waiting), or give up.
int meetingSize = 0;
int inside = 0;
bool met = false;
std::condition_variable meeting;
// What the stand-in throws instead of answering, when set.
enum class CThrow { Nothing, BadAlloc, Other } engineThrows = CThrow::Nothing;

std::wstring CurrentDirectory() {
  wchar_t buffer[MAX_PATH];
  DWORD n = GetCurrentDirectoryW(MAX_PATH, buffer);
  return std::wstring(buffer, n);
}

// The file the command's one file argument names: its pattern below its base directory, in the
// command's spelling.
bool FileArgumentExists(const CCommandOptions& options) {
  if (options.fileList.size() != 1) return false;
  const FileSpec& file = options.fileList[0];
  // Plain concatenation works because the base directory carries its closing backslash. A UTF-8
  // path is widened first, since the ANSI function would read its bytes in the process's code
  // page.
  const std::string path = file.baseDir + file.pattern;
  return (options.utf8 ? GetFileAttributesW(Widen(path).c_str())
                       : GetFileAttributesA(path.c_str())) != INVALID_FILE_ATTRIBUTES;
}

// Takes the place of plugin::commandEntry. It throws first if told to, so a throwing call is not
// recorded; otherwise it notes the options, window, current directory and whether the file is
// there, waits for the other calls if a meeting is set, and answers with engineAnswer.
int32_t FakeCommand(const CCommandOptions& options, WindowHandle window, std::ostream&,
                    CCommandFailure& failure) {
  if (engineThrows == CThrow::BadAlloc) throw std::bad_alloc();
  if (engineThrows == CThrow::Other) throw std::runtime_error("not the engine's own");
  CEngineCall call;
  call.options = options;
  call.window = window;
  call.currentDirectory = CurrentDirectory();
  call.fileFound = FileArgumentExists(options);
  {
    std::unique_lock<std::mutex> lock(callsMutex);
    // With meetingSize 2, the first call raises inside to 1 and waits; wait_for releases the mutex
    // meanwhile, so the second can enter, raise it to 2, set met and wake the first. The predicate
    // guards against spurious wake-ups.
    if (meetingSize > 0 && !met) {
      if (++inside == meetingSize) {
        met = true;
        meeting.notify_all();
      } else {
        meeting.wait_for(lock, std::chrono::seconds(10), [] { return met; });
      }
    }
    calls.push_back(call);
  }
  // Reset as a whole, so nothing the caller left in it passes for the engine's answer. A message
  // goes only with a non-zero code.
  failure = CCommandFailure();
  failure.code = engineAnswer;
  if (engineAnswer != 0) failure.message = engineMessage;
  return engineAnswer;
}

class PackFile : public ::testing::Test {
protected:
  void SetUp() override {
    saved = plugin::commandEntry;
    plugin::commandEntry = &FakeCommand;
    calls.clear();
    engineAnswer = 0;
    engineMessage.clear();
    engineThrows = CThrow::Nothing;
    meetingSize = 0;
    inside = 0;
    met = false;
    SetCurrentDirectoryW(TempFolder().c_str());
  }
  void TearDown() override {
    plugin::commandEntry = saved;
    SetCurrentDirectoryW(TempFolder().c_str());
  }

  // A job for path, split and with its archive path, as KPEInitExportFormatW leaves it.
  static JobPtr ReadyJob(const std::wstring& path) {
    JobPtr job = JobFor(path.c_str());
    EXPECT_TRUE(job->SplitPath());
    EXPECT_EQ(job->MakeArchivePath(), 0);
    return job;
  }

  plugin::CommandEntry saved = nullptr;
};

TEST_F(PackFile, HandsTheEngineTheCreateCommandWithTheFolderAsTheFilesBase) {
  // Both names contain spaces, and the file name is 123 characters long. It must still arrive as
  // one pattern, neither split at a space nor shortened.
  CScratchFolder folder(L"kelpa command " + std::wstring(60, L'c'));
  const std::wstring name = L"a long report name " + std::wstring(100, L'n') + L".txt";
  ASSERT_TRUE(WriteBytes(folder.path() + name, "x"));
  JobPtr job = ReadyJob(folder.path() + name);
  const std::wstring before = CurrentDirectory();
  ASSERT_EQ(job->StartJob(nullptr), 0);
  ASSERT_EQ(calls.size(), 1u);
  const CCommandOptions& o = calls[0].options;
  EXPECT_EQ(o.command, 'c');
  EXPECT_EQ(o.compressionType, command_type::TarGzip);
  EXPECT_TRUE(o.makeTar);
  EXPECT_TRUE(o.useDirectory);
  EXPECT_FALSE(o.displayDialog);
  EXPECT_FALSE(o.utf8);
  EXPECT_EQ(o.archiveName, Narrow(job->archivePathText()));
  ASSERT_EQ(o.fileList.size(), 1u);
  EXPECT_EQ(o.fileList[0].pattern, Narrow(name));
  EXPECT_EQ(o.fileList[0].baseDir, Narrow(folder.path()));
  EXPECT_EQ(calls[0].window, nullptr);
  EXPECT_TRUE(calls[0].fileFound);
  EXPECT_EQ(calls[0].currentDirectory, before) << "the job moved the current directory";
  EXPECT_EQ(CurrentDirectory(), before);
}

TEST_F(PackFile, NamesTheCommandLanguageWouldReadAsLettersOrFilesStayNames) {
  // A line "cfz ... -x.txt" would take -x.txt for letters, "@list.txt" for a response file and
  // "--utf8=1" for an option.
  CScratchFolder folder(L"kelpa-command-words");
  for (const wchar_t* name : {L"-x.txt", L"@list.txt", L"-", L"--utf8=1"}) {
    SCOPED_TRACE(Narrow(name));
    // calls grows with each job, so without this the size check would fail from the second name
    // on.
    calls.clear();
    ASSERT_TRUE(WriteBytes(folder.path() + name, "x"));
    JobPtr job = ReadyJob(folder.path() + name);
    ASSERT_EQ(job->StartJob(nullptr), 0);
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].options.fileList.size(), 1u);
    EXPECT_EQ(calls[0].options.fileList[0].pattern, Narrow(name));
    EXPECT_TRUE(calls[0].fileFound);
  }
}

TEST_F(PackFile, APathThatNamesNoFileGoesWithoutItsFolder) {
  // Joined to its folder, the empty name would name the folder, which would then be packed.
  CScratchFolder folder(L"kelpa-no-file-name");
  JobPtr job = ReadyJob(folder.path());
  // The path ends in a backslash, so SplitPath leaves an empty file name. The engine is still
  // called, with pattern and base both empty, and its refusal becomes the job's error.
  engineAnswer = 0x800D;
  engineMessage = "can't find file []";
  EXPECT_EQ(job->StartJob(nullptr), -1);
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].options.fileList.size(), 1u);
  EXPECT_EQ(calls[0].options.fileList[0].pattern, "");
  EXPECT_EQ(calls[0].options.fileList[0].baseDir, "");
  EXPECT_STREQ(job->GetErrorText(), L"Error from kelpa.dll! can't find file []");
}

TEST_F(PackFile, AFolderThatIsNoneNeverReachesTheEngine) {
  CScratchFolder folder(L"kelpa-no-folder");
  ASSERT_TRUE(WriteBytes(folder.path() + L"plain.txt", "x"));
  // Three ways to have no folder: a path without a backslash, a folder that does not exist, and a
  // plain file in the folder's place. StartJob rejects all three before calling the engine, so
  // calls stays empty to the end.
  for (const std::wstring& path : {std::wstring(L"report.pdf"), folder.path() + L"missing\\report.pdf",
                                   folder.path() + L"plain.txt\\report.pdf"}) {
    SCOPED_TRACE(Narrow(path));
    JobPtr job = ReadyJob(path);
    EXPECT_EQ(job->StartJob(nullptr), -1);
    EXPECT_STREQ(job->GetErrorText(), L"Invalid folder path!");
  }
  EXPECT_TRUE(calls.empty());
}

TEST_F(PackFile, AnEngineErrorBecomesMinusOneWithTheEnginesOwnMessage) {
  const std::wstring prefix = L"Error from kelpa.dll! ";
  // The prefix with its space is 22 characters, so of a long message 277 fit within the limit of
  // 299. When the engine gives no message, the space is dropped as well.
  const struct {
    const char* what;
    std::string message;
    std::wstring text;
  } cases[] = {
      {"a message", "can't open archive file", prefix + L"can't open archive file"},
      {"a file name in the message", "can't read file[report.txt]",
       prefix + L"can't read file[report.txt]"},
      {"no message at all", "", L"Error from kelpa.dll!"},
      {"a line end is kept", "first\nsecond", prefix + L"first\nsecond"},
      {"a message cut at 299 characters", std::string(400, 'm'),
       (prefix + std::wstring(400, L'm')).substr(0, 299)},
      {"a long message", std::string(3000, 'c'), (prefix + std::wstring(400, L'c')).substr(0, 299)},
  };
  CScratchFolder folder(L"kelpa-engine-error");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    JobPtr job = ReadyJob(folder.path() + L"report.txt");
    engineAnswer = 0x8018;
    engineMessage = c.message;
    EXPECT_EQ(job->StartJob(nullptr), -1);
    EXPECT_EQ(job->GetErrorText(), c.text);
  }
}

TEST_F(PackFile, WhatTheEngineThrowsStopsAtTheEntryWithItsOwnCode) {
  CScratchFolder folder(L"kelpa-engine-throws");
  const struct {
    CThrow thrown;
    LONG result;
  } cases[] = {{CThrow::BadAlloc, KPE_NO_MEMORY}, {CThrow::Other, KPE_INTERNAL_ERROR}};
  for (const auto& c : cases) {
    JobPtr job = ReadyJob(folder.path() + L"report.txt");
    engineThrows = c.thrown;
    // Called through the exported entry, because that is where an exception turns into a return
    // code. The entry gets a bare pointer; JobPtr still owns the job.
    EXPECT_EQ(KPEStartJobW(job.get(), nullptr), c.result);
  }
}

TEST_F(PackFile, ANameTheAnsiCodePageCannotSpellGoesInUtf8) {
  // Spelled with '?' or a look-alike, the name would make the engine pack some other file; in
  // UTF-8 it is exact, and so are the folder and the archive path beside it. Names the code page
  // spells stay in it (the test above).
  const std::wstring name = L"snow \x2603 and \x0101 \xD83D\xDCC4.txt";
  BOOL lossy = FALSE;
  char ansi[64];
  // WC_NO_BEST_FIT_CHARS keeps look-alike letters from counting as a match, so lossy is set
  // whenever a character has no exact spelling in the code page.
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.c_str(), -1, ansi, sizeof(ansi),
                      nullptr, &lossy);
  if (!lossy) GTEST_SKIP() << "this ANSI code page spells the name";
  CScratchFolder folder(L"kelpa-unspellable \x0101");
  ASSERT_TRUE(WriteBytes(folder.path() + name, "x"));
  JobPtr job = ReadyJob(folder.path() + name);
  ASSERT_EQ(job->StartJob(nullptr), 0);
  ASSERT_EQ(calls.size(), 1u);
  const CCommandOptions& o = calls[0].options;
  // One flag covers the whole command, so archive name, pattern and base directory must all be
  // UTF-8 together, even a part the code page could spell.
  EXPECT_TRUE(o.utf8);
  EXPECT_EQ(o.archiveName, Narrow(job->archivePathText()));
  ASSERT_EQ(o.fileList.size(), 1u);
  EXPECT_EQ(o.fileList[0].pattern, Narrow(name));
  EXPECT_EQ(o.fileList[0].baseDir, Narrow(folder.path()));
  EXPECT_TRUE(calls[0].fileFound);

  // Its messages are UTF-8 too.
  calls.clear();
  engineAnswer = 0x800D;
  engineMessage = "can't find file [" + Narrow(name) + "]";
  EXPECT_EQ(job->StartJob(nullptr), -1);
  // The name comes back exactly only if the job decodes the message as UTF-8, matching the command
  // it sent.
  EXPECT_EQ(job->GetErrorText(), L"Error from kelpa.dll! can't find file [" + name + L"]");
}

TEST_F(PackFile, ANameNotEvenUtf8CanSpellAnswersTwo) {
  // A lone surrogate: Windows names may hold one, no 8-bit text can.
  const std::wstring name = L"half \xD83D pair.txt";
  CScratchFolder folder(L"kelpa-lone-surrogate");
  JobPtr job = ReadyJob(folder.path() + name);
  // The folder exists, so it is the conversion of the name that stops the job: the answer is 2,
  // not the -1 of an engine error, and the engine is not called.
  EXPECT_EQ(job->StartJob(nullptr), 2);
  EXPECT_TRUE(calls.empty());
}

TEST_F(PackFile, ConcurrentJobsRunInTheEngineAtOnceEachWithItsOwnFolder) {
  CScratchFolder first(L"kelpa-together-one"), second(L"kelpa-together-two");
  ASSERT_TRUE(WriteBytes(first.path() + L"one.txt", "1"));
  ASSERT_TRUE(WriteBytes(second.path() + L"two.txt", "2"));
  JobPtr jobs[2] = {ReadyJob(first.path() + L"one.txt"), ReadyJob(second.path() + L"two.txt")};
  // Each call waits inside the engine for the other: a lock around the call would keep the
  // second out until the first gave up waiting.
  meetingSize = 2;
  const std::wstring before = CurrentDirectory();
  std::vector<std::thread> threads;
  // A value no expected result has, so a thread that never stored its answer is noticed.
  LONG results[2] = {-99, -99};
  // i is captured by value because the loop variable moves on while the threads run. Each thread
  // writes only its own slot, and the results are read after both joins.
  for (int i = 0; i < 2; ++i) threads.emplace_back([&, i] { results[i] = jobs[i]->StartJob(nullptr); });
  for (std::thread& t : threads) t.join();
  EXPECT_TRUE(met) << "the two calls were never inside the engine at the same time";
  EXPECT_EQ(results[0], 0);
  EXPECT_EQ(results[1], 0);
  ASSERT_EQ(calls.size(), 2u);
  // Either job may be recorded first, so each call is checked on its own terms rather than by
  // position.
  for (const CEngineCall& call : calls) {
    EXPECT_TRUE(call.fileFound) << call.options.fileList[0].pattern;
    // The current directory is shared by all threads, so a job that changed it would disturb the
    // other one; both must see the one from before.
    EXPECT_EQ(call.currentDirectory, before);
  }
}

}  // namespace
