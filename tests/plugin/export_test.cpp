// Whole exports through kelpa.dll that make real archives, read back entry by entry.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "kelpa_dll.h"
#include "plugin_test_support.h"

using namespace plugintest;

namespace {

// Points TMP and TEMP of this process (what GetTempPathW reads) at a folder until destroyed.
class CTemporaryFolderOverride {
public:
  explicit CTemporaryFolderOverride(const std::wstring& folder) {
    for (const wchar_t* name : {L"TMP", L"TEMP"}) {
      wchar_t value[MAX_PATH + 1];
      DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH + 1);
      saved.push_back(n ? std::wstring(value, n) : std::wstring());
      SetEnvironmentVariableW(name, folder.c_str());
    }
  }
  ~CTemporaryFolderOverride() {
    SetEnvironmentVariableW(L"TMP", saved[0].empty() ? nullptr : saved[0].c_str());
    SetEnvironmentVariableW(L"TEMP", saved[1].empty() ? nullptr : saved[1].c_str());
  }

private:
  std::vector<std::wstring> saved;
};

struct CExport {
  LONG init = -99;
  LONG start = -99;
  void* job = nullptr;
  std::wstring outputPath;
  std::wstring errorText;
};

// Makes the job and reads its archive path at once: the output-file list is shared by every job
// of the process, and the next KPEInitExportFormatW replaces the path.
CExport Init(const std::wstring& path) {
  CExport e;
  FormatOptions o{};
  o.structSize = sizeof(o);
  o.filePath = path.c_str();
  o.compressFile = 1;
  OutputFileList* list = nullptr;
  e.init = Dll().initExportFormatW(0, nullptr, 0, &o, &e.job, &list);
  if (e.init == 0) e.outputPath = list->files[0]->outputPath;
  return e;
}

void Start(CExport& e) {
  JobInfo info{};
  info.structSize = sizeof(info);
  e.start = Dll().startJobW(e.job, &info);
  e.errorText = Dll().getErrorTextW(e.job);
}

CExport Export(const std::wstring& path) {
  CExport e = Init(path);
  if (e.init == 0) Start(e);
  return e;
}

void ExpectArchiveHolds(const std::wstring& archive, const std::wstring& name,
                        const std::string& bytes, unsigned mode) {
  std::vector<CTarEntry> entries;
  std::string error;
  ASSERT_TRUE(ReadTgz(archive, entries, error)) << error;
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, Narrow(name)) << "the entry carries the bare file name";
  EXPECT_EQ(entries[0].type, '\0') << "files are written with the old-style type flag, NUL";
  EXPECT_TRUE(entries[0].data == bytes)
      << "the entry's bytes differ from the file: " << entries[0].data.size() << " bytes, \""
      << entries[0].data.substr(0, 16) << "...\", for " << bytes.size() << ", \""
      << bytes.substr(0, 16) << "...\"";
  EXPECT_EQ(entries[0].mode & 07777, mode & 07777);
}

TEST(Export, PacksAFileWithBlanksThroughALongTemporaryFolder) {
  CScratchFolder source(L"kelpa export source");
  CScratchFolder longTemp(L"kelpa-long-temporary-folder-" + std::wstring(80, L't'));
  CTemporaryFolderOverride temp(longTemp.path());

  const std::wstring name = L"quarterly report (final) " + std::wstring(60, L'q') + L".txt";
  const std::wstring path = source.path() + name;
  std::string bytes;
  for (int i = 0; i < 3000; ++i) bytes += "line " + std::to_string(i) + " of the report\n";
  ASSERT_TRUE(WriteBytes(path, bytes));
  struct _stat st;
  ASSERT_EQ(_wstat(path.c_str(), &st), 0);

  wchar_t current[MAX_PATH];
  const std::wstring before(current, GetCurrentDirectoryW(MAX_PATH, current));
  CExport e = Export(path);
  ASSERT_EQ(e.init, 0);
  EXPECT_EQ(e.outputPath, longTemp.path() + name + L".tgz");
  // "cfz", the quoted archive path and the quoted file name: past any 255-character buffer.
  ASSERT_GT(4 + e.outputPath.size() + 3 + name.size() + 3, 255u);
  EXPECT_EQ(e.start, 0) << Narrow(e.errorText);
  EXPECT_EQ(e.errorText, L"");
  ExpectArchiveHolds(e.outputPath, name, bytes, st.st_mode);

  // The file's folder is the engine's base for the file, not the process's current directory.
  EXPECT_EQ(std::wstring(current, GetCurrentDirectoryW(MAX_PATH, current)), before);

  EXPECT_EQ(Dll().termExportFormatW(e.job, 0), 0);
  EXPECT_FALSE(FileExists(e.outputPath)) << "the archive outlives its job";
}

TEST(Export, KeepsDoubleByteCharactersWhoseTrailByteIsABackslash) {
  if (GetACP() != 932) GTEST_SKIP() << "needs code page 932 (LC_ALL=ja_JP.UTF-8)";
  // U+8868 is 0x95 0x5C in code page 932: its second byte is the backslash.
  CScratchFolder source(L"kelpa \u8868");
  const std::wstring name = L"\u8868\u8a08\u7b97 \u8868.txt";
  const std::string bytes = "double-byte name\n";
  ASSERT_TRUE(WriteBytes(source.path() + name, bytes));
  struct _stat st;
  ASSERT_EQ(_wstat((source.path() + name).c_str(), &st), 0);

  CExport e = Export(source.path() + name);
  ASSERT_EQ(e.init, 0);
  EXPECT_EQ(e.outputPath, TempFolder() + name + L".tgz");
  EXPECT_EQ(e.start, 0) << Narrow(e.errorText);
  std::vector<CTarEntry> entries;
  std::string error;
  ASSERT_TRUE(ReadTgz(e.outputPath, entries, error)) << error;
  ASSERT_EQ(entries.size(), 1u);
  // The entry name is the file name in the ANSI code page, byte for byte.
  char ansi[64];
  int n = WideCharToMultiByte(CP_ACP, 0, name.c_str(), -1, ansi, sizeof(ansi), nullptr, nullptr);
  EXPECT_EQ(entries[0].name, std::string(ansi, n - 1));
  EXPECT_EQ(entries[0].data, bytes);
  EXPECT_EQ(Dll().termExportFormatW(e.job, 0), 0);
}

// Folders whose last character is a double-byte one ending in the byte 0x5C, which is also
// the backslash: the engine must take the folder's own backslash after it as the separator,
// join the file below it, and store the file under its bare name.
TEST(Export, TakesTheFileFromAFolderEndingInATrailByteBackslash) {
  if (GetACP() != 932) GTEST_SKIP() << "needs code page 932 (LC_ALL=ja_JP.UTF-8)";
  // U+30BD (so) is 0x83 0x5C, U+8868 (hyo) 0x95 0x5C in code page 932.
  CScratchFolder outer(L"kelpa \u8868");
  const struct {
    std::wstring folder;
    std::wstring name;
  } cases[] = {
      {L"\u30bd", L"report.txt"},
      {L"\u30bd\\\u8868", L"\u8868 report.txt"},
      {L"d \u8868\u30bd", L"-x.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.folder + L"\\" + c.name));
    const std::wstring folder = outer.path() + c.folder + L"\\";
    for (size_t at = outer.path().size(); (at = folder.find(L'\\', at + 1)) != std::wstring::npos;)
      CreateDirectoryW(folder.substr(0, at).c_str(), nullptr);
    const std::string bytes = "in " + Narrow(c.folder) + "\n";
    ASSERT_TRUE(WriteBytes(folder + c.name, bytes));
    CExport e = Export(folder + c.name);
    ASSERT_EQ(e.init, 0);
    ASSERT_EQ(e.start, 0) << Narrow(e.errorText);
    std::vector<CTarEntry> entries;
    std::string error;
    ASSERT_TRUE(ReadTgz(e.outputPath, entries, error)) << error;
    ASSERT_EQ(entries.size(), 1u);
    char ansi[64];
    int n = WideCharToMultiByte(CP_ACP, 0, c.name.c_str(), -1, ansi, sizeof(ansi), nullptr, nullptr);
    EXPECT_EQ(entries[0].name, std::string(ansi, n - 1)) << "the entry carries the bare file name";
    EXPECT_EQ(entries[0].data, bytes);
    EXPECT_EQ(Dll().termExportFormatW(e.job, 0), 0);
  }
}

// Names that a command line would read as something else: letters ("-x.txt"), a response file
// ("@list.txt", whose content here would be a command of its own), an option ("--utf8=1").
// Each is packed as the file it names.
TEST(Export, PacksNamesTheCommandLanguageWouldReadOtherwise) {
  CScratchFolder source(L"kelpa export words");
  ASSERT_TRUE(WriteBytes(source.path() + L"list.txt", "x never.tar --utf8=1\n"));
  for (const wchar_t* name : {L"-x.txt", L"@list.txt", L"--utf8=1", L"-"}) {
    SCOPED_TRACE(Narrow(name));
    const std::string bytes = std::string("the file ") + Narrow(name) + "\n";
    ASSERT_TRUE(WriteBytes(source.path() + name, bytes));
    struct _stat st;
    ASSERT_EQ(_wstat((source.path() + name).c_str(), &st), 0);
    CExport e = Export(source.path() + name);
    ASSERT_EQ(e.init, 0);
    ASSERT_EQ(e.start, 0) << Narrow(e.errorText);
    ExpectArchiveHolds(e.outputPath, name, bytes, st.st_mode);
    EXPECT_EQ(Dll().termExportFormatW(e.job, 0), 0);
  }
}

// The names of the table in UTF-16. The long one has 150 characters: Cyrillic and é together,
// so that neither code page 1252 nor 932 spells it (250 bytes in UTF-8, within the 255 of a
// Linux file name, which is where Wine keeps the file).
std::vector<std::wstring> NameTable() {
  std::wstring longName(99, L'\x0416');  // Ж
  longName += L"\x00e9" + std::wstring(45, L'x') + L".pdf";
  return {
      L"plain report.pdf",
      L"Caf\x00e9.pdf",
      L"\x041e\x0442\x0447\x0451\x0442 2026.pdf",  // Отчёт 2026.pdf
      L"\x5831\x544a.pdf",                           // 報告.pdf
      longName,
      L"\xD83D\xDCC4 notes.txt",  // U+1F4C4, a surrogate pair
  };
}

// name in the ANSI code page, exactly; false when the code page has no exact form for it.
bool AnsiExactly(const std::wstring& name, std::string& out) {
  BOOL lossy = FALSE;
  int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.c_str(), -1, nullptr, 0, nullptr,
                              &lossy);
  if (n <= 0 || lossy) return false;
  out.assign(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.c_str(), -1, &out[0], n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n) - 1);
  return true;
}

// Every name of the table exports. One the ANSI code page spells is stored in it as before, with
// no pax header; any other is stored in UTF-8 after a pax header ('x') whose first record is its
// path (and whose only other one, since the header is there anyway, the file's time with its
// fraction), and, when it is 100 bytes or longer, a long-name record too. Run under code page
// 1252 and, by plugin_dll_test_cp932, under 932.
TEST(Export, EveryNameOfTheTableExports) {
  CScratchFolder source(L"kelpa export names");
  for (const std::wstring& name : NameTable()) {
    SCOPED_TRACE(Narrow(name) + " under code page " + std::to_string(GetACP()));
    const std::string bytes = "the file " + Narrow(name) + "\n";
    ASSERT_TRUE(WriteBytes(source.path() + name, bytes));
    CExport e = Export(source.path() + name);
    ASSERT_EQ(e.init, 0);
    EXPECT_EQ(e.outputPath, TempFolder() + name + L".tgz");
    ASSERT_EQ(e.start, 0) << Narrow(e.errorText);
    std::vector<CTarEntry> entries;
    std::string error;
    ASSERT_TRUE(ReadTgz(e.outputPath, entries, error)) << error;
    ASSERT_FALSE(entries.empty());

    std::string stored;
    const bool ansi = AnsiExactly(name, stored);
    if (!ansi) stored = Narrow(name);
    size_t at = 0;
    if (!ansi) {
      ASSERT_EQ(entries[at].type, 'x') << "no pax header before " << Narrow(name);
      EXPECT_EQ(entries[at].name.compare(0, 10, "PaxHeader/"), 0) << entries[at].name;
      const std::string records = entries[at].data;
      const std::string record = records.substr(0, records.find('\n') + 1);
      const std::string tail = " path=" + stored + "\n";
      ASSERT_GT(record.size(), tail.size());
      EXPECT_EQ(record.substr(record.size() - tail.size()), tail);
      EXPECT_EQ(record.substr(0, record.size() - tail.size()), std::to_string(record.size()));
      const std::string time = records.substr(record.size());
      if (!time.empty()) {
        const size_t blank = time.find(' ');
        ASSERT_NE(blank, std::string::npos) << time;
        EXPECT_EQ(time.substr(0, blank), std::to_string(time.size())) << time;
        EXPECT_EQ(time.compare(blank, 7, " mtime="), 0) << time;
        EXPECT_NE(time.find('.'), std::string::npos) << "a time without a fraction needs no record: " << time;
      }
      ++at;
    }
    if (stored.size() >= 100) {
      ASSERT_LT(at, entries.size());
      EXPECT_EQ(entries[at].type, 'L');
      EXPECT_EQ(entries[at].data, stored);
      ++at;
    }
    ASSERT_EQ(entries.size(), at + 1) << "one entry after its records";
    EXPECT_EQ(entries[at].type, '\0');
    EXPECT_EQ(entries[at].name, stored.substr(0, 99));
    EXPECT_EQ(entries[at].data, bytes);
    EXPECT_EQ(Dll().termExportFormatW(e.job, 0), 0);
    EXPECT_FALSE(FileExists(e.outputPath)) << "the archive outlives its job";
  }
}

TEST(Export, TwoThreadsAtOncePackTheirOwnFiles) {
  CScratchFolder first(L"kelpa-thread-one"), second(L"kelpa-thread-two");
  const std::wstring names[2] = {L"first thread.txt", L"second thread.txt"};
  const std::wstring paths[2] = {first.path() + names[0], second.path() + names[1]};
  const std::string contents[2] = {std::string(200000, 'a'), std::string(150000, 'b')};
  struct _stat st[2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(WriteBytes(paths[i], contents[i]));
    ASSERT_EQ(_wstat(paths[i].c_str(), &st[i]), 0);
  }

  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Made one after the other, the way the shared output-file list wants it; started at once.
    CExport results[2] = {Init(paths[0]), Init(paths[1])};
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
      threads.emplace_back([&, i] {
        WaitForSingleObject(go, INFINITE);
        Start(results[i]);
      });
    SetEvent(go);
    for (std::thread& t : threads) t.join();
    CloseHandle(go);
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(results[i].init, 0);
      EXPECT_EQ(results[i].outputPath, TempFolder() + names[i] + L".tgz");
      EXPECT_EQ(results[i].start, 0) << Narrow(results[i].errorText);
      ExpectArchiveHolds(results[i].outputPath, names[i], contents[i], st[i].st_mode);
      Dll().termExportFormatW(results[i].job, 0);
    }
  }
}

}  // namespace
