// The ANSI entry points of kelpa.dll itself: a whole export as an ANSI host makes it, the null
// handles, and a thousand export cycles through the adapter (linked here) driving kelpa.dll's
// wide entries, which must leave no block of the adapter's behind.
#include <gtest/gtest.h>
#include <windows.h>

#include "ansi/ansi_adapter.h"
#include "boundary/record_allocator.h"
#include "host_records.h"
#include "kpe.h"
#include "layouts.h"
#include "plugin/plugin_test_support.h"

namespace {

using plugintest::CScratchFolder;

// Loads kelpa.dll and looks up its entries by name, as a host without an import library would.
// Members are initialized in the order of their declaration, so module has to stay first: each
// Find below uses it.
struct AnsiEntries {
  HMODULE module = LoadLibraryW(L"kelpa.dll");
  template <typename Pointer>
  Pointer Find(const char* name) const {
    // A name the DLL does not export gives a null pointer, so tests check an entry before calling
    // through it. The step through void* avoids a direct cast between unlike function types.
    return reinterpret_cast<Pointer>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  }
  PFN_KPEInitialize initialize = Find<PFN_KPEInitialize>("KPEInitialize");
  PFN_KPETerminate terminate = Find<PFN_KPETerminate>("KPETerminate");
  PFN_KPEConvertFormatOptions a2w = Find<PFN_KPEConvertFormatOptions>("KPEA2WFormatOptions");
  PFN_KPEFreeFormatOptions freeOptions = Find<PFN_KPEFreeFormatOptions>("KPEFreeFormatOptions");
  PFN_KPEInitExportFormat init = Find<PFN_KPEInitExportFormat>("KPEInitExportFormat");
  PFN_KPETermExportFormat term = Find<PFN_KPETermExportFormat>("KPETermExportFormat");
  PFN_KPEEncodeFormatOptions encode = Find<PFN_KPEEncodeFormatOptions>("KPEEncodeFormatOptions");
  PFN_KPEDecodeFormatOptions decode = Find<PFN_KPEDecodeFormatOptions>("KPEDecodeFormatOptions");
  PFN_KPEStartJob start = Find<PFN_KPEStartJob>("KPEStartJob");
  PFN_KPEEndJob end = Find<PFN_KPEEndJob>("KPEEndJob");
  PFN_KPEProcessRecord process = Find<PFN_KPEProcessRecord>("KPEProcessRecord");
  PFN_KPEGetPageN pageN = Find<PFN_KPEGetPageN>("KPEGetPageN");
  PFN_KPEGetErrorText errorText = Find<PFN_KPEGetErrorText>("KPEGetErrorText");
};

// The DLL is loaded at the first call and shared by all tests. Nothing unloads it, so the pointers
// stay valid until the process ends.
const AnsiEntries& Kelpa() {
  static const AnsiEntries entries;
  return entries;
}

JobInfo EmptyJobInfo() {
  JobInfo j{};
  j.structSize = sizeof j;
  return j;
}

TEST(KelpaDll, ExportsEveryAnsiJobEntry) {
  const AnsiEntries& k = Kelpa();
  ASSERT_NE(k.module, nullptr);
  for (const void* entry : {(const void*)k.a2w, (const void*)k.init, (const void*)k.term,
                            (const void*)k.encode, (const void*)k.decode, (const void*)k.start,
                            (const void*)k.end, (const void*)k.process, (const void*)k.pageN,
                            (const void*)k.errorText})
    EXPECT_NE(entry, nullptr);
  // AnsiEntries has no member for this entry, so it is looked up here.
  EXPECT_NE(GetProcAddress(k.module, "KPEW2AFormatOptions"), nullptr);
}

// Walks through one export in the order a host uses: convert the options, initialize, open the
// job, start it, end it, close it, then free the options and terminate. The archive has to be read
// between start and term, because term deletes it.
TEST(KelpaDll, AnsiHostExportsAFile) {
  const AnsiEntries& k = Kelpa();
  ASSERT_NE(k.init, nullptr);
  CScratchFolder folder(L"kelpa-ansi-export");
  ASSERT_TRUE(plugintest::WriteBytes(folder.path() + L"report.txt", "monthly figures\n"));
  std::string path = plugintest::Narrow(folder.path()) + "report.txt";
  FormatOptions ansiOptions{};
  ansiOptions.structSize = 12;
  ansiOptions.filePathA = path.c_str();
  ansiOptions.compressFile = 1;
  FormatOptions* options = nullptr;
  // The ANSI options only feed this conversion; the job gets the wide record. The DLL made that
  // record, so the DLL's own freeOptions releases it after the job is closed.
  ASSERT_EQ(k.a2w(&ansiOptions, &options), KPE_OK);
  hosttest::Arena arena;
  hosttest::TreeBuilder builder(arena, 12);
  const void* init = builder.Build(ansi::RecordKind::InitRecord);

  EXPECT_EQ(k.initialize(0), KPE_OK);
  void* job = nullptr;
  OutputFileList* list = nullptr;
  ASSERT_EQ(k.init(0x1234, init, 0, options, &job, &list), KPE_OK);
  ASSERT_NE(job, nullptr);
  ASSERT_NE(list, nullptr);
  const OutputFileInfo* file = list->files[0];
  ASSERT_NE(file->outputPathA, nullptr);
  // The archive is expected in the temp folder, not beside the source, and its name keeps the
  // source's extension: report.txt becomes report.txt.tgz.
  std::string archive = plugintest::Narrow(plugintest::TempFolder()) + "report.txt.tgz";
  EXPECT_EQ(std::string(file->outputPathA), archive);
  EXPECT_STREQ(file->fileExtensionA, "tgz");

  JobInfo jobInfo = EmptyJobInfo();
  LONG started = k.start(job, &jobInfo);
  // The text is fetched before the result of start is checked, so that a failure can print it.
  const char* text = k.errorText(job);
  ASSERT_NE(text, nullptr);
  // The text's block has room for three bytes per character plus the terminator: a text of 10
  // ASCII characters sits in 31 bytes. The equality holds only while every character converts to a
  // single byte.
  EXPECT_EQ(hosttest::BlockSize(text), 3 * std::strlen(text) + 1);
  EXPECT_EQ(started, KPE_OK) << text;
  std::vector<plugintest::CTarEntry> entries;
  std::string error;
  ASSERT_TRUE(plugintest::ReadTgz(plugintest::Widen(archive), entries, error)) << error;
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "report.txt");
  EXPECT_EQ(entries[0].data, "monthly figures\n");
  EXPECT_EQ(k.process(job, 1, 2), KPE_OK);
  EXPECT_EQ(k.pageN(job), 1);
  EXPECT_EQ(k.end(job), KPE_OK);
  EXPECT_EQ(k.term(job, 0), KPE_OK);
  EXPECT_FALSE(plugintest::FileExists(plugintest::Widen(archive))) << "the archive outlived the export";
  // The list itself must still be readable after term; only the path in it is cleared.
  EXPECT_EQ(file->outputPathA, nullptr) << "the list must not show a released text";
  EXPECT_EQ(k.freeOptions(0, options), KPE_OK);
  EXPECT_EQ(k.terminate(), KPE_OK);
}

TEST(KelpaDll, NullHandlesAnswerAsTheWideEntries) {
  const AnsiEntries& k = Kelpa();
  ASSERT_NE(k.init, nullptr);
  JobInfo jobInfo = EmptyJobInfo();
  FormatOptions* out = nullptr;
  WORD size = 0;
  // Closing no job counts as success, while the entries that need a job refuse a null handle. The
  // last two return no status code, so they answer 0 and null.
  EXPECT_EQ(k.term(nullptr, 0), KPE_OK);
  EXPECT_EQ(k.encode(nullptr, &out, &size), KPE_INVALID_ARGUMENT);
  EXPECT_EQ(k.decode(nullptr, &out), KPE_INVALID_ARGUMENT);
  EXPECT_EQ(k.start(nullptr, &jobInfo), KPE_INVALID_ARGUMENT);
  EXPECT_EQ(k.end(nullptr), KPE_INVALID_ARGUMENT);
  EXPECT_EQ(k.process(nullptr, 1, 2), KPE_INVALID_ARGUMENT);
  EXPECT_EQ(k.pageN(nullptr), 0);
  EXPECT_EQ(k.errorText(nullptr), nullptr);
}

TEST(KelpaDll, ThousandExportCyclesLeaveNoAdapterBlock) {
  const AnsiEntries& k = Kelpa();
  ASSERT_NE(k.module, nullptr);
  CScratchFolder folder(L"kelpa-ansi-cycles");
  std::wstring path = folder.path() + L"cycle.txt";
  ASSERT_TRUE(plugintest::WriteBytes(path, "cycle\n"));
  FormatOptions options{};
  options.structSize = 12;
  // The options are already wide here and in pointer form, so path must outlive the loop.
  options.filePath = path.c_str();
  options.compressFile = 1;
  hosttest::Arena arena;
  hosttest::TreeBuilder builder(arena, 12);
  const void* init = builder.Build(ansi::RecordKind::InitRecord);
  JobInfo jobInfo = EmptyJobInfo();
  // The ANSI list and its single entry live on the stack and are reused in every cycle, so they
  // add nothing to the block count.
  OutputFileInfo file{};
  OutputFileInfo* files[1] = {&file};
  OutputFileList ansiList{sizeof(OutputFileList), 1, files};

  // Counted after the fixtures are built and compared after the last cycle, so a single block lost
  // per cycle would show up as a difference of 1000.
  long before = records::LiveBlocks();
  for (int cycle = 0; cycle < 1000; ++cycle) {
    void* job = nullptr;
    OutputFileList* list = nullptr;
    // This calls the adapter linked into the test program, whose blocks LiveBlocks can count, and
    // hands it the DLL's module for the wide entries.
    ASSERT_EQ(ansi::InitExportFormat(k.module, &ansiList, 0, init, 0, &options, &job, &list), KPE_OK)
        << cycle;
    ASSERT_NE(static_cast<ansi::CAnsiAdapter*>(job)->wideInitRecord, nullptr);
    FormatOptions* encoded = nullptr;
    WORD size = 0;
    EXPECT_EQ(KPEEncodeFormatOptions(job, &encoded, &size), KPE_OK);
    // The encoded options go back through the DLL's free entry, not through the linked allocator.
    k.freeOptions(0, encoded);
    KPEStartJob(job, &jobInfo);
    KPEStartJob(job, &jobInfo);  // a second start replaces the first wide JobInfo
    KPEProcessRecord(job, 1, 2);
    KPEGetPageN(job);
    KPEGetErrorText(job);
    // A second request must not leave the first text behind.
    KPEGetErrorText(job);
    EXPECT_EQ(KPEEndJob(job), KPE_OK);
    // After this call nothing the adapter made for the job may remain, including the wide init
    // record, the wide JobInfo and the error text.
    ASSERT_EQ(KPETermExportFormat(job, 0), KPE_OK) << cycle;
  }
  EXPECT_EQ(records::LiveBlocks(), before);
}

}  // namespace
