// The compress job driven directly, with the plug-in linked into the test program: failing
// allocations, the Windows 9x file services, the command line handed to the engine and the lock
// around it. The DLL itself is tested through LoadLibrary in entry_points_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kpe.h"
#include "plugin/compress_job.h"
#include "plugin/file_services.h"
#include "plugin/module_state.h"
#include "plugin_test_support.h"
#include "platform/win32/record_allocator.h"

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
const auto* const moduleEnvironment = ::testing::AddGlobalTestEnvironment(new CModuleEnvironment);

struct CJobRelease {
  void operator()(CCompressJob* job) const { job->Destroy(1); }
};
using JobPtr = std::unique_ptr<CCompressJob, CJobRelease>;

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
  explicit CFailingAllocation(long n) { records::FailAllocation(n); }
  ~CFailingAllocation() { records::FailAllocation(0); }
};

TEST(Allocation, EveryFailureOfInitExportFormatAnswersTwoAndLeavesNothing) {
  FormatOptions o{};
  o.structSize = sizeof(o);
  o.filePath = L"C:\\some folder\\report.pdf";
  o.compressFile = 1;
  const long before = records::LiveBlocks();
  long n = 1;
  for (;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
    void* job = reinterpret_cast<void*>(1);
    OutputFileList* list = nullptr;
    LONG result;
    {
      CFailingAllocation failing(n);
      result = KPEInitExportFormatW(0, nullptr, 0, &o, &job, &list);
    }
    if (result == 0) {
      KPETermExportFormatW(job, 0);
      break;
    }
    EXPECT_EQ(result, 2);
    EXPECT_EQ(job, nullptr);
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
      CFailingAllocation failing(1);
      EXPECT_FALSE(job->SplitPath());
    }
    EXPECT_STREQ(job->GetErrorText(), L"Failed parsing the directory path to set the variables!");
    {
      CFailingAllocation failing(2);
      EXPECT_FALSE(job->SplitPath());
    }
    EXPECT_STREQ(job->GetErrorText(), L"Memory allocation failure");
    EXPECT_EQ(job->fileNameText(), nullptr);
    EXPECT_EQ(job->folderText(), nullptr);
  }
  EXPECT_EQ(records::LiveBlocks(), before);
}

TEST(Allocation, EncodeAndDecodeFailWholeWithTwo) {
  const long before = records::LiveBlocks();
  {
    JobPtr job = JobFor(L"C:\\folder\\report.pdf");
    for (long n : {1, 2}) {
      FormatOptions* record = reinterpret_cast<FormatOptions*>(1);
      CFailingAllocation failing(n);
      EXPECT_EQ(job->DecodeOptions(&record), 2) << n;
      EXPECT_EQ(record, nullptr);
    }
    FormatOptions* record = nullptr;
    WORD size = 0;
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
      KPEFreeFormatOptions(0, record);
    } else {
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

TEST(SetErrorText, CutsAFallbackToTwoHundredNinetyNineCharacters) {
  JobPtr job = JobFor(L"C:\\x\\y");
  for (size_t length : {1u, 298u, 299u, 300u, 1000u}) {
    std::wstring fallback(length, L'f');
    job->SetErrorText(4242, fallback.c_str());
    EXPECT_EQ(std::wstring(job->GetErrorText()), fallback.substr(0, 299)) << length;
  }
}

TEST(SetErrorText, PrefersTheStringTable) {
  HMODULE dll = LoadLibraryExW((ProgramFolder() + L"kelpa.dll").c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(dll, nullptr);
  HMODULE saved = plugin::stringModule;
  plugin::stringModule = dll;
  JobPtr job = JobFor(L"C:\\x\\y");
  job->SetErrorText(1001, L"Memory allocation failure");
  EXPECT_STREQ(job->GetErrorText(), L"Failed parsing the directory path to set the variables!");
  job->SetErrorText(4242, L"not in the table");
  EXPECT_STREQ(job->GetErrorText(), L"not in the table");
  plugin::stringModule = saved;
  FreeLibrary(dll);
}

// ---- the file services in both families --------------------------------------------------

class CWin9x {
public:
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
    EXPECT_EQ(buffer[wcslen(buffer) - 1], L'\\');

    wchar_t small[4] = {L'#', L'#', L'#', L'#'};
    EXPECT_GT(plugin::GetTempFolderW(small, 4), 4u) << "the size needed";
    if (win9x) {
      EXPECT_EQ(small[0], L'#') << "nothing is copied";
    }

    CScratchFolder folder(L"kelpa-delete");
    std::wstring file = folder.path() + L"gone.txt";
    ASSERT_TRUE(WriteBytes(file, "x"));
    EXPECT_TRUE(plugin::DeletePathW(file.c_str()));
    EXPECT_FALSE(FileExists(file));
    EXPECT_FALSE(plugin::DeletePathW(file.c_str()));
  }
}

// ---- what the engine is given ---------------------------------------------------------------

// Stands in for the engine: records what it was given and what the process looked like.
struct CEngineCall {
  std::string commandLine;
  std::wstring currentDirectory;
  bool fileFound = false;
};
std::mutex callsMutex;
std::vector<CEngineCall> calls;
int32_t engineAnswer = 0;
std::string engineOutput;  // what the engine writes into the caller's buffer
DWORD engineDelay = 0;
std::atomic<bool> directoryChangedDuringCall{false};
// What the stand-in throws instead of answering, when set.
enum class CThrow { Nothing, BadAlloc, Other } engineThrows = CThrow::Nothing;

std::wstring CurrentDirectory() {
  wchar_t buffer[MAX_PATH];
  DWORD n = GetCurrentDirectoryW(MAX_PATH, buffer);
  return std::wstring(buffer, n);
}

int32_t FakeTar(WindowHandle, const char* commandLine, char* output, uint32_t outputSize) {
  if (engineThrows == CThrow::BadAlloc) throw std::bad_alloc();
  if (engineThrows == CThrow::Other) throw std::runtime_error("not the engine's own");
  // The job reads the engine's diagnostic from its buffer, as Tar fills it.
  EXPECT_NE(output, nullptr);
  EXPECT_GT(outputSize, 0u);
  if (output && outputSize) {
    size_t n = std::min<size_t>(engineOutput.size(), outputSize - 1);
    std::memcpy(output, engineOutput.data(), n);
    output[n] = '\0';
  }
  CEngineCall call;
  call.commandLine = commandLine;
  call.currentDirectory = CurrentDirectory();
  // The file argument is the last quoted word; it is relative to the current directory. A line
  // that ends in --utf8=1 is UTF-8.
  std::string line = commandLine;
  const std::string utf8Option = " --utf8=1";
  const bool utf8 = line.size() > utf8Option.size() &&
                    line.compare(line.size() - utf8Option.size(), utf8Option.size(), utf8Option) == 0;
  if (utf8) line.resize(line.size() - utf8Option.size());
  size_t open = line.rfind('"', line.size() - 2);
  std::string file = line.substr(open + 1, line.size() - open - 2);
  call.fileFound = (utf8 ? GetFileAttributesW(Widen(file).c_str())
                         : GetFileAttributesA(file.c_str())) != INVALID_FILE_ATTRIBUTES;
  if (engineDelay) Sleep(engineDelay);
  if (CurrentDirectory() != call.currentDirectory) directoryChangedDuringCall = true;
  std::lock_guard<std::mutex> lock(callsMutex);
  calls.push_back(call);
  return engineAnswer;
}

class PackFile : public ::testing::Test {
protected:
  void SetUp() override {
    saved = plugin::tarEntry;
    plugin::tarEntry = &FakeTar;
    calls.clear();
    engineAnswer = 0;
    engineOutput.clear();
    engineThrows = CThrow::Nothing;
    engineDelay = 0;
    directoryChangedDuringCall = false;
  }
  void TearDown() override {
    plugin::tarEntry = saved;
    SetCurrentDirectoryW(TempFolder().c_str());
  }

  // A job for path, split and with its archive path, as KPEInitExportFormatW leaves it.
  static JobPtr ReadyJob(const std::wstring& path) {
    JobPtr job = JobFor(path.c_str());
    EXPECT_TRUE(job->SplitPath());
    EXPECT_EQ(job->MakeArchivePath(), 0);
    return job;
  }

  plugin::TarEntry saved = nullptr;
};

TEST_F(PackFile, QuotesBothPathsWithoutAnyLengthLimit) {
  CScratchFolder folder(L"kelpa command line " + std::wstring(60, L'c'));
  const std::wstring name = L"a long report name " + std::wstring(100, L'n') + L".txt";
  ASSERT_TRUE(WriteBytes(folder.path() + name, "x"));
  JobPtr job = ReadyJob(folder.path() + name);
  ASSERT_EQ(job->StartJob(nullptr), 0);
  ASSERT_EQ(calls.size(), 1u);
  std::string expected = "cfz \"" + Narrow(job->archivePathText()) + "\" \"" + Narrow(name) + "\"";
  EXPECT_GT(expected.size(), 255u);
  EXPECT_EQ(calls[0].commandLine, expected);
  EXPECT_EQ(calls[0].currentDirectory + L"\\", folder.path());
  EXPECT_TRUE(calls[0].fileFound);
}

TEST_F(PackFile, AnEngineErrorBecomesMinusOneWithTheEnginesOwnMessage) {
  const std::string usage = "Tar((HWND)0,(LPCSTR)cfz ...,,(DWORD)800)\nusage: KELPA.DLL <command>\n";
  const std::string longMessage(400, 'm');
  const std::wstring prefix = L"Error from kelpa.dll! ";
  const struct {
    const char* what;
    std::string output;
    std::wstring text;
  } cases[] = {
      {"the first diagnostic line", "KELPA Error(0x8018): can't open archive file\n" + usage +
       "KELPA Error(0x8019): a later line\n", prefix + L"can't open archive file"},
      {"a file name in the message", "KELPA Error(0x801a): can't read file[report.txt]\n" + usage,
       prefix + L"can't read file[report.txt]"},
      {"no diagnostic at all", "", L"Error from kelpa.dll!"},
      {"a line without its message", "KELPA Error(0x8018)\n" + usage, L"Error from kelpa.dll!"},
      {"a message cut at 299 characters", "KELPA Error(0x800d): " + longMessage + "\n" + usage,
       (prefix + std::wstring(400, L'm')).substr(0, 299)},
      {"a message the buffer cut", "KELPA Error(0x800d): " + std::string(3000, 'c'),
       (prefix + std::wstring(400, L'c')).substr(0, 299)},
  };
  CScratchFolder folder(L"kelpa-engine-error");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    JobPtr job = ReadyJob(folder.path() + L"report.txt");
    engineAnswer = 0x8018;
    engineOutput = c.output;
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
    EXPECT_EQ(KPEStartJobW(job.get(), nullptr), c.result);
  }
}

TEST_F(PackFile, ANameTheAnsiCodePageCannotSpellGoesInUtf8WithTheOption) {
  // Spelled with '?' or a look-alike, the name would make the engine pack some other file; in
  // UTF-8 it is exact. Names the code page spells keep the ANSI line (the test above).
  const std::wstring name = L"snow \x2603 and \x0101 \xD83D\xDCC4.txt";
  BOOL lossy = FALSE;
  char ansi[64];
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.c_str(), -1, ansi, sizeof(ansi),
                      nullptr, &lossy);
  if (!lossy) GTEST_SKIP() << "this ANSI code page spells the name";
  CScratchFolder folder(L"kelpa-unspellable \x0101");
  ASSERT_TRUE(WriteBytes(folder.path() + name, "x"));
  JobPtr job = ReadyJob(folder.path() + name);
  ASSERT_EQ(job->StartJob(nullptr), 0);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].commandLine, "cfz \"" + Narrow(job->archivePathText()) + "\" \"" +
                                      Narrow(name) + "\" --utf8=1");
  EXPECT_TRUE(calls[0].fileFound);
}

TEST_F(PackFile, ANameNotEvenUtf8CanSpellAnswersTwo) {
  // A lone surrogate: Windows names may hold one, no 8-bit text can.
  const std::wstring name = L"half \xD83D pair.txt";
  CScratchFolder folder(L"kelpa-lone-surrogate");
  JobPtr job = ReadyJob(folder.path() + name);
  EXPECT_EQ(job->StartJob(nullptr), 2);
  EXPECT_TRUE(calls.empty());
}

TEST_F(PackFile, ConcurrentJobsEachSeeTheirOwnFolder) {
  CScratchFolder first(L"kelpa-lock-one"), second(L"kelpa-lock-two");
  ASSERT_TRUE(WriteBytes(first.path() + L"one.txt", "1"));
  ASSERT_TRUE(WriteBytes(second.path() + L"two.txt", "2"));
  JobPtr jobs[2] = {ReadyJob(first.path() + L"one.txt"), ReadyJob(second.path() + L"two.txt")};
  engineDelay = 20;
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::vector<std::thread> threads;
  LONG results[2] = {-99, -99};
  for (int i = 0; i < 2; ++i)
    threads.emplace_back([&, i] {
      WaitForSingleObject(go, INFINITE);
      for (int round = 0; round < 5 && results[i] != -1; ++round)
        results[i] = jobs[i]->StartJob(nullptr);
    });
  SetEvent(go);
  for (std::thread& t : threads) t.join();
  CloseHandle(go);
  EXPECT_EQ(results[0], 0);
  EXPECT_EQ(results[1], 0);
  ASSERT_EQ(calls.size(), 10u);
  for (const CEngineCall& call : calls) EXPECT_TRUE(call.fileFound) << call.commandLine;
  EXPECT_FALSE(directoryChangedDuringCall) << "another job moved the current directory";
}

}  // namespace
