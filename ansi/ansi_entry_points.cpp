// The ANSI job entry points. Each one finds the adapter behind the handle and calls the wide
// entry of the same name. A null handle is answered as the wide entries answer a null job: 5, 0
// from KPEGetPageN and KPETermExportFormat, null from KPEGetErrorText. Each is noexcept and runs
// inside the exports' one barrier (boundary/entry_barrier.h).
#include <windows.h>

#include <cwchar>

#include "ansi/ansi_adapter.h"
#include "ansi/ansi_load.h"
#include "ansi/code_page.h"
#include "ansi/record_conversion.h"
#include "ansi/text_conversion.h"
#include "boundary/entry_barrier.h"
#include "boundary/record_allocator.h"
#include "kpe.h"

namespace ansi {

namespace {

CAnsiAdapter* AsAdapter(void* job) { return static_cast<CAnsiAdapter*>(job); }

// The archive path the wide entry published in its list, or null.
const wchar_t* PublishedWidePath(const OutputFileList* list) {
  if (!list || list->count < 1 || !list->files || !list->files[0]) return nullptr;
  const wchar_t* path = list->files[0]->outputPath;
  return path && path[0] ? path : nullptr;
}

}  // namespace

LONG InitExportFormat(HMODULE module, OutputFileList* ansiList, DWORD hostContext,
                      const void* initRecord, DWORD value, const FormatOptions* options,
                      void** outJob, OutputFileList** outList) {
  if (!outJob || !outList) return KPE_INVALID_ARGUMENT;
  CAnsiAdapter* adapter = new CAnsiAdapter;
  if (!adapter) return KPE_NO_MEMORY;
  LONG r = adapter->LoadEntryTable(module, kAnsiInterfaceLevel);
  if (r != KPE_OK) {
    delete adapter;
    return r;
  }
  // A record that does not convert reaches the wide job as null.
  adapter->wideInitRecord = ConvertRecord(RecordKind::InitRecord, initRecord, adapter->interfaceLevel);
  OutputFileList* wideList = nullptr;
  r = adapter->Entry<PFN_KPEInitExportFormat>(kInitExportFormatW)(
      hostContext, adapter->wideInitRecord, value, options, outJob, &wideList);
  if (r == KPE_OK) {
    adapter->innerInstance = *outJob;
    // The host finds the export's output through the ANSI list: the archive path the wide entry
    // published, in the adapter's code page.
    const wchar_t* widePath = PublishedWidePath(wideList);
    if (widePath && !WideToAnsiText(widePath, &adapter->ansiOutputPath)) {
      adapter->Entry<PFN_KPETermExportFormat>(kTermExportFormatW)(adapter->innerInstance, 0);
      *outJob = nullptr;
      r = KPE_NO_MEMORY;
    }
  }
  if (r != KPE_OK) {
    // LoadEntryTable raised the module's use count; only KPETerminateW lowers it.
    adapter->Entry<PFN_KPETerminate>(kTerminateW)();
    delete adapter;
    return r;
  }
  *outJob = adapter;
  *outList = ansiList;
  if (ansiList && adapter->ansiOutputPath && ansiList->count >= 1 && ansiList->files &&
      ansiList->files[0]) {
    adapter->publishedIn = ansiList->files[0];
    adapter->publishedIn->outputPathA = adapter->ansiOutputPath;
  }
  return KPE_OK;
}

}  // namespace ansi

using ansi::AsAdapter;
using ansi::CAnsiAdapter;
using boundary::Barrier;
using boundary::BarrierOr;

extern "C" {

LONG KPEAPI KPEInitExportFormat(DWORD hostContext, const void* initRecord, DWORD value,
                                const FormatOptions* options, void** outJob,
                                OutputFileList** outList) noexcept {
  return Barrier([&]() -> LONG {
    return ansi::InitExportFormat(ansi::SelfModule(), ansi::AnsiOutputList(), hostContext,
                                  initRecord, value, options, outJob, outList);
  });
}

LONG KPEAPI KPETermExportFormat(void* job, DWORD value) noexcept {
  return Barrier([&]() -> LONG {
    CAnsiAdapter* a = AsAdapter(job);
    if (!a) return KPE_OK;
    LONG r = a->Entry<PFN_KPETermExportFormat>(ansi::kTermExportFormatW)(a->CurrentInstance(), value);
    if (r == KPE_OK) r = a->Entry<PFN_KPETerminate>(ansi::kTerminateW)();
    delete a;
    return r;
  });
}

LONG KPEAPI KPEEncodeFormatOptions(void* job, FormatOptions** out, WORD* outSize) noexcept {
  return Barrier([&]() -> LONG {
    CAnsiAdapter* a = AsAdapter(job);
    if (!a) return KPE_INVALID_ARGUMENT;
    return a->Entry<PFN_KPEEncodeFormatOptions>(ansi::kEncodeFormatOptionsW)(a->CurrentInstance(),
                                                                             out, outSize);
  });
}

LONG KPEAPI KPEDecodeFormatOptions(void* job, FormatOptions** out) noexcept {
  return Barrier([&]() -> LONG {
    CAnsiAdapter* a = AsAdapter(job);
    if (!a) return KPE_INVALID_ARGUMENT;
    return a->Entry<PFN_KPEDecodeFormatOptions>(ansi::kDecodeFormatOptionsW)(a->CurrentInstance(), out);
  });
}

LONG KPEAPI KPEStartJob(void* job, const JobInfo* jobInfo) noexcept {
  return Barrier([&]() -> LONG {
    CAnsiAdapter* a = AsAdapter(job);
    if (!a || !jobInfo) return KPE_INVALID_ARGUMENT;
    JobInfo* wide = ansi::BuildWideJobInfo(*a, *jobInfo);
    if (!wide) return KPE_NO_MEMORY;
    // The JobInfo of an earlier start of the same job is done with once it is replaced.
    if (a->nestedActive) {
      records::Release(a->nestedWideJob);
      a->nestedWideJob = wide;
      a->nestedHostJob = jobInfo;
    } else {
      records::Release(a->wideJob);
      a->wideJob = wide;
      a->hostJob = jobInfo;
    }
    return a->Entry<PFN_KPEStartJob>(ansi::kStartJobW)(a->CurrentInstance(), wide);
  });
}

LONG KPEAPI KPEEndJob(void* job) noexcept {
  return Barrier([&]() -> LONG {
    CAnsiAdapter* a = AsAdapter(job);
    if (!a) return KPE_INVALID_ARGUMENT;
    a->Entry<PFN_KPEEndJob>(ansi::kEndJobW)(a->CurrentInstance());
    a->nestedActive = 0;
    return KPE_OK;
  });
}

LONG KPEAPI KPEProcessRecord(void* job, DWORD first, DWORD second) noexcept {
  return Barrier([&]() -> LONG {
    CAnsiAdapter* a = AsAdapter(job);
    if (!a) return KPE_INVALID_ARGUMENT;
    auto processRecord = a->Entry<PFN_KPEProcessRecord>(ansi::kProcessRecordW);
    return processRecord ? processRecord(a->CurrentInstance(), first, second) : KPE_OK;
  });
}

WORD KPEAPI KPEGetPageN(void* job) noexcept {
  return BarrierOr<WORD>(0, [&]() -> WORD {
    CAnsiAdapter* a = AsAdapter(job);
    if (!a) return 0;
    auto getPageN = a->Entry<PFN_KPEGetPageN>(ansi::kGetPageNW);
    return getPageN ? getPageN(a->CurrentInstance()) : 0;
  });
}

const char* KPEAPI KPEGetErrorText(void* job) noexcept {
  return BarrierOr<const char*>(nullptr, [&]() -> const char* {
    CAnsiAdapter* a = AsAdapter(job);
    if (!a) return nullptr;
    records::Release(a->errorTextA);
    a->errorTextA = nullptr;
    const wchar_t* text = a->Entry<PFN_KPEGetErrorTextW>(ansi::kGetErrorTextW)(a->CurrentInstance());
    if (!text) return nullptr;
    // Three bytes a UTF-16 unit hold the text in any code page, UTF-8 included.
    std::size_t n = std::wcslen(text);
    auto* buffer = static_cast<char*>(records::Allocate(3 * n + 1));
    if (!buffer) return nullptr;
    if (WideCharToMultiByte(ansi::AdapterCodePage(), 0, text, static_cast<int>(n + 1), buffer,
                            static_cast<int>(3 * n + 1), nullptr, nullptr) == 0) {
      records::Release(buffer);
      return nullptr;
    }
    a->errorTextA = buffer;
    return buffer;
  });
}

}  // extern "C"
