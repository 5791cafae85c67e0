// CAnsiAdapter: the ANSI export on top of the wide entry points it finds by name.
#include "ansi/ansi_adapter.h"

#include "ansi/code_page.h"
#include "ansi/record_conversion.h"
#include "boundary/record_allocator.h"

namespace ansi {

// Creates, fills and tears down the object behind an ANSI job handle. LoadEntryTable looks up this
// table's names by index, and Entry later reads the same index through WideEntry, so both orders
// must match. InitExportFormat loads the table before any other wide call, and the destructor
// frees what the adapter still owns.
const WideEntryName kWideEntryTable[kWideEntryCount] = {
    {"KPEInitializeW", true},         {"KPETerminateW", true},
    {"KPEGetVersionW", true},         {"KPEGetExportFormatsW", true},
    {"KPEInitExportFormatW", true},   {"KPETermExportFormatW", true},
    {"KPEEncodeFormatOptionsW", true}, {"KPEDecodeFormatOptionsW", true},
    {"KPEFreeFormatOptionsW", true},  {"KPEStartJobW", true},
    {"KPEEndJobW", true},             {"KPEProcessRecordW", false},
    {"KPEProcessRecordExW", false},   {"KPEPageNeededW", false},
    {"KPEGetPageNW", false},          {"KPEGetNPageRangesW", false},
    {"KPEGetNthPageRangeW", false},   {"KPEProcessPageW", false},
    {"KPEProcessMemPageW", false},    {"KPEGetErrorTextW", true},
};

// Being noexcept, a null result makes the new expression yield null without running the
// constructor, which InitExportFormat tests for.
void* CAnsiAdapter::operator new(std::size_t size) noexcept { return records::Allocate(size); }

void CAnsiAdapter::operator delete(void* block) noexcept { records::Release(block); }

CAnsiAdapter::~CAnsiAdapter() {
  records::Release(wideJob);
  records::Release(nestedWideJob);
  ReleaseRecord(RecordKind::InitRecord, wideInitRecord);
  ReleaseRecord(RecordKind::LayoutRecord, cachedLayout);
  ReleaseRecord(RecordKind::ObjectLayoutRecord, cachedObjectLayout);
  ReleaseRecord(RecordKind::ValueFormatRecord, cachedValueFormat);
  ReleaseRecord(RecordKind::StringSetRecord, cachedStringSet);
  ReleaseRecord(RecordKind::GridRecord, cachedGrid);
  records::Release(cachedText);
  ReleaseRecord(RecordKind::ElementListData, cachedElementList);
  // The shared ANSI list must not keep showing a text that goes now.
  if (publishedIn && publishedIn->outputPathA == ansiOutputPath) publishedIn->outputPathA = nullptr;
  // Freed only after the comparison above; a path that another adapter has since published stays
  // in the list.
  records::Release(ansiOutputPath);
  records::Release(errorTextA);
}

LONG CAnsiAdapter::LoadEntryTable(HMODULE from, DWORD level) {
  DecideCodePage();
  if (!from) return KPE_NO_WIDE_ENTRIES;
  module = from;
  interfaceLevel = level;
  bool complete = true;
  for (int e = 0; e < kWideEntryCount; ++e) {
    wideEntryTable[e] = GetProcAddress(module, kWideEntryTable[e].name);
    // Without KPEGetPageNW the slot stays null and loading goes on, and KPEGetPageN answers 0;
    // without KPEStartJobW loading fails.
    if (kWideEntryTable[e].required && !wideEntryTable[e]) complete = false;
  }
  // Leaving before KPEInitializeW means no KPETerminateW is owed, so the caller just deletes the
  // adapter.
  if (!complete) return KPE_NO_WIDE_ENTRIES;
  return Entry<PFN_KPEInitialize>(kInitializeW)(interfaceLevel);
}

}  // namespace ansi
