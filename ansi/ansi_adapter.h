// CAnsiAdapter: one export made through the ANSI entry points. It finds the wide entry points by
// name in a module, creates the wide job through them, is itself the job handle the host holds,
// and routes every later ANSI call to the wide entry of the same name (to the nested wide job
// while one runs), converting the host's records and callbacks on the way.
//
// One host thread calls an adapter at a time, and the wide job's callbacks run on that thread;
// the adapter has no lock of its own.
#pragma once

#include <windows.h>

#include <cstddef>

#include "kpe.h"

namespace ansi {

// The wide entry points, in the order of the adapter's table.
enum WideEntry {
  kInitializeW,
  kTerminateW,
  kGetVersionW,
  kGetExportFormatsW,
  kInitExportFormatW,
  kTermExportFormatW,
  kEncodeFormatOptionsW,
  kDecodeFormatOptionsW,
  kFreeFormatOptionsW,
  kStartJobW,
  kEndJobW,
  kProcessRecordW,
  kProcessRecordExW,
  kPageNeededW,
  kGetPageNW,
  kGetNPageRangesW,
  kGetNthPageRangeW,
  kProcessPageW,
  kProcessMemPageW,
  kGetErrorTextW,
  kWideEntryCount
};

struct WideEntryName {
  const char* name;
  bool required;
};
extern const WideEntryName kWideEntryTable[kWideEntryCount];

// The level the ANSI KPEInitExportFormat hands to KPEInitializeW.
constexpr DWORD kAnsiInterfaceLevel = 2049;

class CAnsiAdapter {
 public:
  // Adapters come from the record allocator like everything the adapter hands out; no memory
  // gives a null adapter.
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  CAnsiAdapter() = default;
  CAnsiAdapter(const CAnsiAdapter&) = delete;
  CAnsiAdapter& operator=(const CAnsiAdapter&) = delete;
  // Releases the wide JobInfos, the wide InitRecord, the result caches and the two ANSI texts.
  // The wide jobs (ended by KPETermExportFormatW), the host's records and the module stay.
  virtual ~CAnsiAdapter();

  // Decides the code page, fills the entry table from the module's exports and calls
  // KPEInitializeW(level). 7 for a null module or a missing required entry (KPEInitializeW is
  // then not called); otherwise what KPEInitializeW answers.
  LONG LoadEntryTable(HMODULE module, DWORD level);

  // Where calls go: the nested wide job and its host JobInfo while one runs, else the main ones.
  void* CurrentInstance() const { return nestedActive ? nestedInstance : innerInstance; }
  const JobInfo* CurrentHostJob() const { return nestedActive ? nestedHostJob : hostJob; }

  // The entry as its type; null when the module lacks it.
  template <typename Pointer>
  Pointer Entry(WideEntry e) const {
    return reinterpret_cast<Pointer>(reinterpret_cast<void*>(wideEntryTable[e]));
  }

  HMODULE module = nullptr;
  DWORD interfaceLevel = 0;
  FARPROC wideEntryTable[kWideEntryCount] = {};
  const JobInfo* hostJob = nullptr;
  const JobInfo* nestedHostJob = nullptr;
  JobInfo* wideJob = nullptr;
  JobInfo* nestedWideJob = nullptr;
  void* wideInitRecord = nullptr;
  void* cachedLayout = nullptr;         // LayoutRecord, slot 90
  void* cachedObjectLayout = nullptr;   // ObjectLayoutRecord, slot 86
  void* cachedValueFormat = nullptr;    // ValueFormatRecord, slots 82 and 114
  void* cachedStringSet = nullptr;      // StringSetRecord, slots 54 and 62
  void* cachedGrid = nullptr;           // GridRecord, slots 66 and 134
  wchar_t* cachedText = nullptr;        // slot 130
  void* cachedElementList = nullptr;    // ElementListData, slot 126
  void* innerInstance = nullptr;
  void* nestedInstance = nullptr;
  LONG nestedActive = 0;
  char* ansiOutputPath = nullptr;
  char* errorTextA = nullptr;
  // The ANSI OutputFileInfo that shows ansiOutputPath, so that it is taken back with the text.
  OutputFileInfo* publishedIn = nullptr;
};

// The wide JobInfo for a host JobInfo (callback_bridge.cpp): its context is the adapter and its
// slots the adapter's own functions. Null when memory runs out. Released as one block.
JobInfo* BuildWideJobInfo(CAnsiAdapter& adapter, const JobInfo& host);

// KPEInitExportFormat with the module to load the wide entries from and the ANSI output-file list
// to publish in (the library's own in the exported entry; a test DLL's in the tests).
LONG InitExportFormat(HMODULE module, OutputFileList* ansiList, DWORD hostContext,
                      const void* initRecord, DWORD value, const FormatOptions* options,
                      void** outJob, OutputFileList** outList);

}  // namespace ansi
