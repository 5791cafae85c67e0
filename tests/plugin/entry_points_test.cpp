// The entry points of kelpa.dll, called the way a host calls them: through LoadLibrary and
// GetProcAddress, with records laid out byte by byte where the layout is the point.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kelpa_dll.h"
#include "plugin_test_support.h"
#include "resources/resource_ids.h"

using namespace plugintest;

namespace {

// ---- the export table -----------------------------------------------------------------------

std::vector<std::string> ExportedNames(HMODULE module) {
  // A module handle is the address where the loader mapped the image, so the relative addresses in
  // the headers become pointers by adding them to base, with no section lookup as a file on disk
  // would need.
  const auto* base = reinterpret_cast<const BYTE*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  // The 32-bit header type is fixed here because the data directories sit at another offset in a
  // 64-bit image; the walk therefore holds only for a 32-bit DLL loaded in a 32-bit test.
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  const auto* exports =
      reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
  // AddressOfNames leads to an array of relative addresses, one for each name, so it takes two
  // additions of base to reach a string. An export that has only an ordinal doesn't appear in this
  // array.
  const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  std::vector<std::string> out;
  for (DWORD i = 0; i < exports->NumberOfNames; ++i)
    out.push_back(reinterpret_cast<const char*>(base + names[i]));
  return out;
}

// Each exported name with the function behind it: names sharing a function are one function
// exported under each name.
struct CExpectedExport {
  const char* name;
  // A label for grouping, compared only with the other labels in these tables and never looked up
  // in the DLL.
  const char* function;
};

// Rows with the same label must resolve to one address, and rows with different labels to
// different ones. The six per-thread names thus stand for one function, while "formats W" and
// "formats A" are two functions because they hand out different records.
const CExpectedExport kPluginExports[] = {
    {"KPEInitialize", "initialize"},         {"KPEInitializeW", "initialize"},
    {"KPETerminate", "terminate"},           {"KPETerminateW", "terminate"},
    {"KPEGetVersion", "version"},            {"KPEGetVersionW", "version"},
    {"KPEFreeFormatOptions", "free"},        {"KPEFreeFormatOptionsW", "free"},
    {"InitPerThread", "per-thread"},         {"InitPerThreadW", "per-thread"},
    {"IsThreadSafe", "per-thread"},          {"IsThreadSafeW", "per-thread"},
    {"UninitPerThread", "per-thread"},       {"UninitPerThreadW", "per-thread"},
    {"KPEGetExportFormatsW", "formats W"},   {"KPEGetExportFormats", "formats A"},
    {"KPEGetContentTypeW", "content W"},     {"KPEGetContentType", "content A"},
    {"KPEInitExportFormatW", "init W"},      {"KPETermExportFormatW", "term W"},
    {"KPEEncodeFormatOptionsW", "encode W"}, {"KPEDecodeFormatOptionsW", "decode W"},
    {"KPEStartJobW", "start W"},             {"KPEEndJobW", "end W"},
    {"KPEProcessRecordW", "process W"},      {"KPEGetPageNW", "page W"},
    {"KPEGetErrorTextW", "error W"},
};

// The ANSI adapter's entry points (ansi/).
const CExpectedExport kAnsiAdapterExports[] = {
    {"KPEInitExportFormat", "init A"},        {"KPETermExportFormat", "term A"},
    {"KPEEncodeFormatOptions", "encode A"},   {"KPEDecodeFormatOptions", "decode A"},
    {"KPEStartJob", "start A"},               {"KPEEndJob", "end A"},
    {"KPEProcessRecord", "process A"},        {"KPEGetPageN", "page A"},
    {"KPEGetErrorText", "error A"},           {"KPEA2WFormatOptions", "a2w"},
    {"KPEW2AFormatOptions", "w2a"},
};

std::vector<CExpectedExport> ExpectedExports() {
  std::vector<CExpectedExport> all(std::begin(kPluginExports), std::end(kPluginExports));
  all.insert(all.end(), std::begin(kAnsiAdapterExports), std::end(kAnsiAdapterExports));
  return all;
}

// Compares the two sets in both directions instead of testing them for equality, so that a failure
// names each surplus or absent export.
TEST(Exports, AreExactlyTheInterfaceNamesUndecorated) {
  std::set<std::string> expected;
  for (const CExpectedExport& e : ExpectedExports()) expected.insert(e.name);
  std::vector<std::string> names = ExportedNames(Dll().module);
  std::set<std::string> actual(names.begin(), names.end());
  // The set drops repeats, so it is smaller than the vector exactly when some name occurs twice.
  EXPECT_EQ(actual.size(), names.size()) << "a name is exported twice";
  for (const std::string& name : actual)
    EXPECT_TRUE(expected.count(name)) << "unexpected export " << name;
  for (const std::string& name : expected)
    EXPECT_TRUE(actual.count(name)) << "missing export " << name;
  EXPECT_FALSE(actual.count("Tar")) << "the engine entry is internal";
}

// The first row of a label records its address, and later rows of that label must match it. For
// example, KPEInitialize stores the address for "initialize", KPEInitializeW is compared with it
// and skips the rest, and KPETerminate starts a new label whose address must not be taken yet. A
// linker set to fold identical function bodies would make this fail.
TEST(Exports, NamesOfOneFunctionShareItsAddressAndNoOthers) {
  std::map<std::string, FARPROC> byFunction;
  std::map<FARPROC, std::string> functionAt;
  for (const CExpectedExport& e : ExpectedExports()) {
    FARPROC address = GetProcAddress(Dll().module, e.name);
    // Stops the test here, since a null address stored in the maps would make the later rows
    // report misleading clashes.
    ASSERT_NE(address, nullptr) << e.name;
    auto known = byFunction.find(e.function);
    if (known != byFunction.end()) {
      EXPECT_EQ(known->second, address) << e.name << " is not the same function as its twins";
      continue;
    }
    byFunction[e.function] = address;
    auto other = functionAt.find(address);
    // The second lookup of the iterator in the message is guarded because the end iterator must
    // not be dereferenced.
    EXPECT_TRUE(other == functionAt.end())
        << e.name << " shares its address with " << (other == functionAt.end() ? "" : other->second);
    functionAt[address] = e.function;
  }
}

// ---- module-wide entries --------------------------------------------------------------------

TEST(ModuleEntries, AnswerTheirFixedResults) {
  const CKelpaDll& dll = Dll();
  // Terminate before any Initialize lets the count go below zero; nothing depends on it.
  EXPECT_EQ(dll.terminate(), 0);
  // Both arguments must give the same answer. With the terminate calls before and after, the
  // sequence holds two of each, so the test leaves the count where it found it.
  EXPECT_EQ(dll.initialize(0), 0);
  EXPECT_EQ(dll.initialize(0x801), 0);
  EXPECT_EQ(dll.terminate(), 0);
  EXPECT_EQ(dll.getVersion(), 0x0100);
  EXPECT_EQ(dll.find<PFN_KPEGetVersion>("KPEGetVersionW")(), 0x0100);
  for (const char* name : {"InitPerThread", "InitPerThreadW", "IsThreadSafe", "IsThreadSafeW",
                           "UninitPerThread", "UninitPerThreadW"})
    EXPECT_EQ(dll.find<PFN_KPEPerThread>(name)(), 1) << name;
}

// Widens the ANSI strings so that one set of expected values serves both forms of the list.
std::wstring Text(const ExportFormatInfo* info, bool ansi, bool extension) {
  if (ansi) return Widen(extension ? info->fileExtensionA : info->formatTextA);
  return extension ? info->fileExtension : info->formatText;
}

TEST(ModuleEntries, FormatListsHoldTheOneTgzFormatInBothForms) {
  for (bool ansi : {false, true}) {
    SCOPED_TRACE(ansi ? "ANSI" : "wide");
    const ExportFormatList* list = ansi ? Dll().getExportFormats() : Dll().getExportFormatsW();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->structSize, 16);
    EXPECT_EQ(list->count, 1);
    EXPECT_EQ(list->value8, 0u);
    EXPECT_EQ(list->value12, 0u);
    const ExportFormatInfo* info = list->formats[0];
    EXPECT_EQ(info->structSize, 34);
    EXPECT_EQ(Text(info, ansi, false), L"");
    EXPECT_EQ(Text(info, ansi, true), L"tgz");
    const DWORD values[] = {info->value6, info->value10, info->value14, info->value18,
                            info->value26, info->value30};
    // In the order of the array above, only value10 is 1 and the rest are 0.
    const DWORD expected[] = {0, 1, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(std::begin(values), std::end(values), std::begin(expected)));
    // The same static record every time.
    EXPECT_EQ(ansi ? Dll().getExportFormats() : Dll().getExportFormatsW(), list);
  }
  // The ANSI and wide lists must be separate records, as a caller reads the strings of each
  // through different members.
  EXPECT_NE(static_cast<const void*>(Dll().getExportFormats()),
            static_cast<const void*>(Dll().getExportFormatsW()));
}

struct CContentTypeCase {
  bool ansi;
  bool nullBuffer;
  DWORD size;
  LONG result;
};

// The text "application/x-tgz" has 17 characters, so with its terminator it needs 18. Size counts
// characters in both forms: 18 is enough for the wide call too, although that is 36 bytes. A null
// buffer or a size of 0 answers 5, and a size from 1 to 17 answers 2.
TEST(ModuleEntries, ContentTypeNeedsEighteenCharacters) {
  const CContentTypeCase cases[] = {
      {false, true, 64, 5}, {false, false, 0, 5}, {false, false, 1, 2}, {false, false, 17, 2},
      {false, false, 18, 0}, {false, false, 64, 0}, {true, true, 64, 5}, {true, false, 0, 5},
      {true, false, 17, 2}, {true, false, 18, 0}, {true, false, 64, 0},
  };
  for (const CContentTypeCase& c : cases) {
    SCOPED_TRACE((c.ansi ? "ANSI size " : "wide size ") + std::to_string(c.size) +
                 (c.nullBuffer ? " null" : ""));
    wchar_t wide[64];
    char ansi[64];
    // The fill has no terminator, so a write by a failing call shows up as a changed character.
    // The arrays are always 64 long, whatever size the DLL is told.
    std::wmemset(wide, L'#', 64);
    std::memset(ansi, '#', 64);
    LONG result = c.ansi ? Dll().getContentType(c.nullBuffer ? nullptr : ansi, c.size)
                         : Dll().getContentTypeW(c.nullBuffer ? nullptr : wide, c.size);
    EXPECT_EQ(result, c.result);
    // The bounded length functions are needed because an untouched buffer has no terminator; they
    // stop at 64 and yield the whole fill.
    std::wstring text = c.ansi ? Widen(std::string(ansi, strnlen(ansi, 64)))
                               : std::wstring(wide, wcsnlen(wide, 64));
    if (result == 0)
      EXPECT_EQ(text, L"application/x-tgz");
    else
      EXPECT_EQ(text, std::wstring(64, L'#')) << "the buffer was touched";
  }
}

// ---- one export ----------------------------------------------------------------------------

struct CInitResult {
  LONG result;
  void* job;
  OutputFileList* list;
};

// The job pointer starts as a non-null dummy, so a test that finds it null after a refusal knows
// that the DLL cleared it. The list starts as null, so a null there proves no such thing.
CInitResult Init(const void* options) {
  CInitResult r{-99, reinterpret_cast<void*>(1), nullptr};
  r.result = Dll().initExportFormatW(7, nullptr, 0, static_cast<const FormatOptions*>(options),
                                     &r.job, &r.list);
  return r;
}

// Only the pointer is stored, so the text behind path must outlive the use of the record. flatSize
// stays 0 from the initializer, which marks the pointer form.
FormatOptions PointerOptions(const wchar_t* path, DWORD compress = 1) {
  FormatOptions o{};
  o.structSize = sizeof(FormatOptions);
  o.filePath = path;
  o.compressFile = compress;
  return o;
}

// A flat record: the header, `gap` spare bytes, then the text and its terminator.
std::vector<unsigned char> FlatOptions(const std::wstring& path, DWORD compress = 1,
                                       size_t gap = 0) {
  // For "C:\a.txt" without a gap this gives offset 12 and size 12 + 9 * 2 = 30, the terminator
  // included. A gap of 3 moves the text to offset 15.
  size_t offset = KPE_FORMAT_OPTIONS_HEADER + gap;
  size_t size = offset + (path.size() + 1) * sizeof(wchar_t);
  // The spare bytes keep a non-zero fill, so code that took the text to start right after the
  // header would read wrong characters.
  std::vector<unsigned char> bytes(size, 0xEE);
  FormatOptions header{};
  // The size fields are 16 bits wide, so the whole record must stay below 65536 bytes.
  header.structSize = static_cast<WORD>(size);
  header.filePathOffset = static_cast<DWORD>(offset);
  header.compressFile = compress;
  header.flatSize = static_cast<WORD>(size);
  std::memcpy(bytes.data(), &header, sizeof(header));
  // Copied as bytes because the offset may be odd, where storing through a wchar_t pointer would
  // be misaligned.
  std::memcpy(bytes.data() + offset, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
  return bytes;
}

// Returns the pointer held in the DLL's record, not a copy. It becomes null once the job that owns
// the path ends, so copy the text first if it is needed after that.
const wchar_t* OutputPath(const OutputFileList* list) { return list->files[0]->outputPath; }

// A job that is always ended, even when an assertion leaves the test early.
class CJob {
public:
  explicit CJob(const void* options) : r(Init(options)) {}
  // A refused Init leaves no job to end, so only result 0 leads to the call.
  ~CJob() {
    if (r.result == 0) Dll().termExportFormatW(r.job, 0);
  }
  // A copy would hold the same handle and end the job twice.
  CJob(const CJob&) = delete;
  CJob& operator=(const CJob&) = delete;
  LONG result() const { return r.result; }
  void* handle() const { return r.job; }
  const OutputFileList* list() const { return r.list; }
  // Needs a result of 0 and a path that still belongs to a live job, because a std::wstring can't
  // be built from a null pointer. The same holds for errorText, as the DLL answers null for a null
  // job; tests assert the result first.
  std::wstring outputPath() const { return OutputPath(r.list); }
  std::wstring errorText() const { return Dll().getErrorTextW(r.job); }

private:
  CInitResult r;
};

// The operations that need a job answer 5, while the page number is 0 and the error text is null.
// Ending a null job and freeing a null record both count as success, so a host may clean up
// without checking first.
TEST(NullJob, AnswersFiveOrNothing) {
  const CKelpaDll& dll = Dll();
  FormatOptions* record = nullptr;
  WORD size = 0;
  JobInfo info{};
  EXPECT_EQ(dll.encodeFormatOptionsW(nullptr, &record, &size), 5);
  EXPECT_EQ(dll.decodeFormatOptionsW(nullptr, &record), 5);
  EXPECT_EQ(dll.startJobW(nullptr, &info), 5);
  EXPECT_EQ(dll.endJobW(nullptr), 5);
  EXPECT_EQ(dll.processRecordW(nullptr, 1, 2), 5);
  EXPECT_EQ(dll.getPageNW(nullptr), 0);
  EXPECT_EQ(dll.getErrorTextW(nullptr), nullptr);
  EXPECT_EQ(dll.termExportFormatW(nullptr, 0), 0);
  EXPECT_EQ(dll.freeFormatOptions(0, nullptr), 0);
}

// A page the host has no right to read, or only to read.
class CProtectedPage {
public:
  explicit CProtectedPage(DWORD protection) {
    // The page starts out writable because the record has to be copied in before the protection is
    // tightened; the other order would fault in this constructor.
    page = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    FormatOptions o = PointerOptions(L"C:\\some folder\\report.pdf");
    std::memcpy(page, &o, sizeof(o));
    // VirtualProtect fails when it is given no place for the old protection, even if the caller
    // has no use for it.
    DWORD old;
    VirtualProtect(page, 4096, protection, &old);
  }
  // MEM_RELEASE requires a size of 0 and gives back the whole reservation.
  ~CProtectedPage() { VirtualFree(page, 0, MEM_RELEASE); }
  const void* record() const { return page; }

private:
  void* page;
};

TEST(InitExportFormat, RefusesUnusableOptionsAndLeavesNoJob) {
  struct CCase {
    const char* what;
    std::vector<unsigned char> record;
  };
  // Builds a record whose sizes may contradict each other. filePath and filePathOffset share
  // storage, so flatSize decides which of them is written: 0 for the pointer form, anything else
  // for the flat form.
  auto header = [](WORD structSize, const wchar_t* path, WORD flatSize, DWORD offset) {
    FormatOptions o{};
    o.structSize = structSize;
    if (flatSize)
      o.filePathOffset = offset;
    else
      o.filePath = path;
    o.compressFile = 1;
    o.flatSize = flatSize;
    // As long as the record says it is, so that only the record's own bytes are read.
    std::vector<unsigned char> bytes(flatSize > sizeof(o) ? flatSize : sizeof(o));
    std::memcpy(bytes.data(), &o, sizeof(o));
    return bytes;
  };
  const wchar_t* path = L"C:\\some folder\\report.pdf";
  std::vector<unsigned char> unterminated = FlatOptions(L"C:\\x\\report.pdf");
  // Byte 10 is the low byte of flatSize. The path has 15 characters, so the record is 12 + 16 * 2
  // = 44 bytes; with 42 stored here, the text fills bytes 12 to 41 and its terminator lies just
  // outside. The high byte is already 0.
  unterminated[10] = static_cast<unsigned char>(unterminated.size() - 2);  // cuts off the NUL
  const CCase cases[] = {
      {"structSize 0", header(0, path, 0, 0)},
      {"structSize 1", header(1, path, 0, 0)},
      {"structSize 2", header(2, path, 0, 0)},
      {"structSize 11", header(11, path, 0, 0)},
      {"null filePath", header(12, nullptr, 0, 0)},
      {"flat, offset 0", header(30, nullptr, 30, 0)},
      {"flat, flatSize below the header", header(12, nullptr, 4, 12)},
      {"flat, text not ending inside flatSize", unterminated},
      {"flat, offset past flatSize", header(30, nullptr, 30, 40)},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<unsigned char> before = c.record;
    CInitResult r = Init(c.record.data());
    EXPECT_EQ(r.result, 5);
    EXPECT_EQ(r.job, nullptr);
    EXPECT_EQ(before, c.record) << "the host's record was changed";
  }

  EXPECT_EQ(Init(nullptr).result, 5);
  // The record on the first page can't even be read, so the DLL has to answer 5 instead of letting
  // the access fault reach the host. The second page holds a valid, readable record and is refused
  // only for its protection.
  CProtectedPage noAccess(PAGE_NOACCESS), readOnly(PAGE_READONLY);
  CInitResult r = Init(noAccess.record());
  EXPECT_EQ(r.result, 5);
  EXPECT_EQ(r.job, nullptr);
  EXPECT_EQ(Init(readOnly.record()).result, 5) << "the record must be writable";

  FormatOptions o = PointerOptions(path);
  OutputFileList* list = nullptr;
  // Both output pointers are required: with valid options, leaving out either one answers 5.
  EXPECT_EQ(Dll().initExportFormatW(0, nullptr, 0, &o, nullptr, &list), 5);
  void* job = nullptr;
  EXPECT_EQ(Dll().initExportFormatW(0, nullptr, 0, &o, &job, nullptr), 5);
}

TEST(InitExportFormat, PublishesTheArchivePathForEveryRecordForm) {
  const std::wstring path = L"C:\\some folder\\report.pdf";
  const std::wstring archive = TempFolder() + L"report.pdf.tgz";
  FormatOptions pointer = PointerOptions(path.c_str());
  // Two elements give 24 bytes of owned memory, so a record that claims 20 bytes can be copied
  // without running past the array.
  FormatOptions longer[2] = {PointerOptions(path.c_str()), {}};
  longer[0].structSize = 20;  // a newer, longer record: its first 12 bytes count
  struct CCase {
    const char* what;
    std::vector<unsigned char> record;
  };
  auto bytesOf = [](const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    return std::vector<unsigned char>(b, b + n);
  };
  const CCase cases[] = {
      {"pointer form", bytesOf(&pointer, sizeof(pointer))},
      {"pointer form, structSize 20", bytesOf(longer, 20)},
      {"flat form", FlatOptions(path)},
      {"flat form, text at an odd offset", FlatOptions(path, 1, 3)},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The DLL gets a copy, and the case keeps the original to compare with after the call.
    std::vector<unsigned char> record = c.record;
    CJob job(record.data());
    ASSERT_EQ(job.result(), 0);
    ASSERT_NE(job.handle(), nullptr);
    EXPECT_EQ(record, c.record) << "the host's record was changed";
    const OutputFileList* list = job.list();
    EXPECT_EQ(list->structSize, 8);
    EXPECT_EQ(list->count, 1);
    const OutputFileInfo* file = list->files[0];
    EXPECT_EQ(file->structSize, 26);
    EXPECT_EQ(file->value2, 1u);
    EXPECT_EQ(file->value10, 0u);
    EXPECT_EQ(file->value14, 0u);
    EXPECT_STREQ(file->fileFilter, L"*.tgz");
    EXPECT_STREQ(file->fileExtension, L"tgz");
    // The archive takes the file's full name, extension included, and moves it to the temp folder:
    // report.pdf becomes report.pdf.tgz.
    EXPECT_EQ(job.outputPath(), archive);
    EXPECT_EQ(job.errorText(), L"");

    // Decoding shows that the job holds the same path whichever form it came in. The caller owns
    // the decoded record and has to free it.
    FormatOptions* decoded = nullptr;
    ASSERT_EQ(Dll().decodeFormatOptionsW(job.handle(), &decoded), 0);
    EXPECT_EQ(std::wstring(decoded->filePath), path);
    EXPECT_EQ(decoded->compressFile, 1u);
    Dll().freeFormatOptions(0, decoded);
  }
}

TEST(InitExportFormat, TheNewestJobOwnsTheSharedOutputPath) {
  FormatOptions a = PointerOptions(L"C:\\a\\first.txt"), b = PointerOptions(L"C:\\b\\second.txt");
  // Declared outside the blocks so that the shared record can still be read after the jobs have
  // ended.
  const OutputFileList* list;
  {
    CJob first(&a);
    ASSERT_EQ(first.result(), 0);
    {
      CJob second(&b);
      ASSERT_EQ(second.result(), 0);
      list = second.list();
      // Both jobs were given the same record, so a path read through the first job's list is now
      // the second job's.
      EXPECT_EQ(first.list(), list);
      EXPECT_EQ(OutputPath(list), TempFolder() + L"second.txt.tgz");
    }
    // Ending a job clears the path only when it is still that job's.
    EXPECT_EQ(OutputPath(list), nullptr);
    CJob third(&b);
    ASSERT_EQ(third.result(), 0);
  }
  // Locals are destroyed in reverse order, so the third job ended before the first, and the path
  // is null after both.
  EXPECT_EQ(OutputPath(list), nullptr);
}

TEST(InitExportFormat, ArchivePathMustFitMaxPath) {
  const std::wstring temp = TempFolder();
  // temp + name + ".tgz" and the terminator in MAX_PATH (260) characters.
  const size_t fits = MAX_PATH - 1 - temp.size() - 4;
  for (size_t length : {fits, fits + 1, fits + 200}) {
    SCOPED_TRACE("file name of " + std::to_string(length));
    std::wstring name(length, L'n');
    std::wstring path = L"C:\\x\\" + name;
    FormatOptions o = PointerOptions(path.c_str());
    CJob job(&o);
    if (length == fits) {
      ASSERT_EQ(job.result(), 0);
      EXPECT_EQ(job.outputPath(), temp + name + L".tgz");
    } else {
      EXPECT_EQ(job.result(), 2);
      EXPECT_EQ(job.handle(), nullptr);
    }
  }
}

TEST(Job, TrivialOperationsAnswerTheirFixedResults) {
  FormatOptions o = PointerOptions(L"C:\\x\\report.pdf");
  CJob job(&o);
  ASSERT_EQ(job.result(), 0);
  EXPECT_EQ(Dll().processRecordW(job.handle(), 1, 2), 0);
  EXPECT_EQ(Dll().getPageNW(job.handle()), 1);
  EXPECT_EQ(Dll().endJobW(job.handle()), 0);
  // Compares pointers, not text: asking twice must give the same buffer, so the caller has nothing
  // to free.
  EXPECT_EQ(Dll().getErrorTextW(job.handle()), Dll().getErrorTextW(job.handle()));
}

TEST(Job, EncodesAnEightCharacterPathInThirtyBytes) {
  for (DWORD compress : {1u, 0u}) {
    FormatOptions o = PointerOptions(L"C:\\a.txt", compress);
    CJob job(&o);
    ASSERT_EQ(job.result(), 0);
    FormatOptions* record = nullptr;
    WORD size = 0;
    ASSERT_EQ(Dll().encodeFormatOptionsW(job.handle(), &record, &size), 0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(size, 30);
    // HeapSize answers the size that was requested, so exactly 30 shows that header and text share
    // one allocation, with nothing after them.
    EXPECT_EQ(HeapSize(GetProcessHeap(), 0, record), 30u) << "one block on the process heap";
    std::vector<unsigned char> expected = FlatOptions(L"C:\\a.txt", compress);
    EXPECT_EQ(std::vector<unsigned char>(reinterpret_cast<unsigned char*>(record),
                                         reinterpret_cast<unsigned char*>(record) + 30),
              expected);
    // The flat record works as options for a new job.
    CJob again(record);
    EXPECT_EQ(again.result(), 0);
    // The record is freed while the job made from it is still alive, and that job ends only at the
    // close of the iteration. A job therefore has to keep its own copy of the path.
    EXPECT_EQ(Dll().freeFormatOptions(0, record), 0);
  }
}

// True when block is an allocated block of the process heap.
bool IsLiveHeapBlock(const void* block) {
  // Walks the heap and compares addresses because a block that may have been freed must not be
  // handed to HeapSize or read. The answer is about the address, so ask right after the free,
  // before a new allocation can reuse it.
  HANDLE heap = GetProcessHeap();
  // A null lpData tells HeapWalk to start at the first entry.
  PROCESS_HEAP_ENTRY entry{};
  bool live = false;
  // Keeps other threads from changing the heap during the walk. Nothing may leave the function
  // before the unlock, which is why a match breaks out of the loop instead of returning.
  HeapLock(heap);
  while (HeapWalk(heap, &entry)) {
    // The walk also reports free blocks and region entries, so the busy flag has to be checked
    // along with the address.
    if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) && entry.lpData == block) {
      live = true;
      break;
    }
  }
  HeapUnlock(heap);
  return live;
}

TEST(Job, DecodedOptionsAreReleasedWholeByFreeFormatOptions) {
  FormatOptions o = PointerOptions(L"C:\\some folder\\report.pdf");
  CJob job(&o);
  ASSERT_EQ(job.result(), 0);
  FormatOptions* record = nullptr;
  ASSERT_EQ(Dll().decodeFormatOptionsW(job.handle(), &record), 0);
  EXPECT_EQ(record->structSize, 12);
  EXPECT_EQ(record->flatSize, 0);
  EXPECT_NE(record->filePath, o.filePath) << "the record owns a copy of the path";
  // Saved now because the record can't be read once it is freed.
  const void* text = record->filePath;
  // Without this check first, the later ones would also pass for blocks that were never on the
  // process heap.
  ASSERT_TRUE(IsLiveHeapBlock(record));
  ASSERT_TRUE(IsLiveHeapBlock(text));
  EXPECT_EQ(Dll().freeFormatOptions(0, record), 0);
  EXPECT_FALSE(IsLiveHeapBlock(record));
  EXPECT_FALSE(IsLiveHeapBlock(text));
}

TEST(Job, DestroyDeletesTheArchiveAndToleratesItsAbsence) {
  FormatOptions o = PointerOptions(L"C:\\x\\kelpa destroy test.txt");
  // Uses Init instead of CJob because the test ends the job itself, and a CJob would end it a
  // second time.
  CInitResult made = Init(&o);
  ASSERT_EQ(made.result, 0);
  // Copied into a string because ending the job clears the shared pointer, and the path is needed
  // afterwards.
  std::wstring archive = OutputPath(made.list);
  ASSERT_TRUE(WriteBytes(archive, "stands in for an archive"));
  EXPECT_EQ(Dll().termExportFormatW(made.job, 0), 0);
  EXPECT_FALSE(FileExists(archive));

  CInitResult neverStarted = Init(&o);
  ASSERT_EQ(neverStarted.result, 0);
  // Makes sure that this job really ends with no archive on disk, as the first half has just
  // deleted it.
  ASSERT_FALSE(FileExists(archive));
  EXPECT_EQ(Dll().termExportFormatW(neverStarted.job, 0), 0);
}

TEST(StartJob, WithoutCompressMakesNothing) {
  CScratchFolder folder(L"kelpa-nocompress");
  std::wstring file = folder.path() + L"report.txt";
  // The source file exists, so the absence of an archive can only come from compressFile being 0
  // and not from a failed start.
  ASSERT_TRUE(WriteBytes(file, "data"));
  FormatOptions o = PointerOptions(file.c_str(), 0);
  CJob job(&o);
  ASSERT_EQ(job.result(), 0);
  JobInfo info{};
  EXPECT_EQ(Dll().startJobW(job.handle(), &info), 0);
  EXPECT_FALSE(FileExists(job.outputPath()));
  EXPECT_EQ(job.errorText(), L"");
}

TEST(StartJob, FailuresAnswerMinusOneAndSayWhy) {
  CScratchFolder folder(L"kelpa-start-failures");
  const std::wstring noFolder = L"report.pdf";
  const std::wstring missingFolder = folder.path() + L"no such folder\\report.pdf";
  const std::wstring noFileName = folder.path();  // ends in a backslash
  const std::wstring missingFile = folder.path() + L"report.pdf";
  // A name neither code page 1252 nor 932 spells: the engine ran in UTF-8 and so speaks it.
  const std::wstring missingUtf8 = folder.path() + L"\xD83D\xDCC4 \x0416\x00e9.pdf";
  // The members refer to strings owned elsewhere, so the paths and the expected texts have to be
  // named variables that outlive the table.
  struct CCase {
    const std::wstring& path;
    const wchar_t* archiveName;
    const wchar_t* text;
  };
  // The engine's failures carry its own message after the string table's text. It takes the
  // file below its folder, and names it so.
  const std::wstring missingText = L"Error from kelpa.dll! can't find file [" + missingFile + L"]";
  const std::wstring missingUtf8Text = L"Error from kelpa.dll! can't find file [" + missingUtf8 + L"]";
  // The first two cases give only the string table's text, while the others add the engine's
  // message after a space. A path that ends in a backslash has an empty file name, hence the
  // archive ".tgz" and the empty brackets.
  const CCase cases[] = {
      {noFolder, L"report.pdf.tgz", L"Invalid folder path!"},
      {missingFolder, L"report.pdf.tgz", L"Invalid folder path!"},
      {noFileName, L".tgz", L"Error from kelpa.dll! can't find file []"},
      {missingFile, L"report.pdf.tgz", missingText.c_str()},
      {missingUtf8, L"\xD83D\xDCC4 \x0416\x00e9.pdf.tgz", missingUtf8Text.c_str()},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(Narrow(c.path));
    FormatOptions o = PointerOptions(c.path.c_str());
    CJob job(&o);
    // Bad paths still give a job; they are reported only when the job starts.
    ASSERT_EQ(job.result(), 0);
    EXPECT_EQ(job.outputPath(), TempFolder() + c.archiveName);
    JobInfo info{};
    EXPECT_EQ(Dll().startJobW(job.handle(), &info), -1);
    EXPECT_EQ(job.errorText(), c.text);
    // The text stays until the job is destroyed.
    EXPECT_EQ(Dll().endJobW(job.handle()), 0);
    EXPECT_EQ(job.errorText(), c.text);
  }
}

// Loads the texts straight from the DLL's resources. This also covers IDS_SPLIT_PATH, which none
// of the failure cases above expects.
TEST(Resources, StringTableHoldsTheJobTexts) {
  const struct {
    UINT id;
    const wchar_t* text;
  } cases[] = {
      {IDS_INVALID_FOLDER, L"Invalid folder path!"},
      {IDS_SPLIT_PATH, L"Failed parsing the directory path to set the variables!"},
      {IDS_ENGINE_ERROR, L"Error from kelpa.dll!"},
  };
  for (const auto& c : cases) {
    wchar_t buffer[300] = {};
    // LoadStringW answers 0 for an id the module doesn't have; the buffer starts zeroed, so the
    // comparison below still reads a terminated string.
    EXPECT_GT(LoadStringW(Dll().module, c.id, buffer, 300), 0) << c.id;
    EXPECT_STREQ(buffer, c.text);
  }
}

}  // namespace
