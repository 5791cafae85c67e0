// The exported entry points of the wide form and the module-wide ones. kelpa.def lists the names
// each function is exported under. Every one is noexcept and runs its body inside the barrier of
// boundary/entry_barrier.h: memory exhaustion becomes result 2, anything else thrown
// KPE_INTERNAL_ERROR (or null / 0 where the answer is a pointer or a 16-bit value).
#include <windows.h>

#include <cstring>
#include <memory>

#include "boundary/entry_barrier.h"
#include "boundary/record_allocator.h"
#include "kpe.h"
#include "plugin/compress_job.h"
#include "plugin/module_state.h"

using boundary::Barrier;
using boundary::BarrierOr;
using plugin::CCompressJob;

namespace {

constexpr char kContentType[] = KPE_CONTENT_TYPE;
constexpr DWORD kContentTypeLength = sizeof(kContentType) - 1;

CCompressJob* AsJob(void* job) { return static_cast<CCompressJob*>(job); }

struct CJobRelease {
  void operator()(CCompressJob* job) const { job->Destroy(1); }
};
struct CBlockRelease {
  void operator()(void* block) const { records::Release(block); }
};

LONG InitExportFormat(DWORD hostContext, const void* initRecord, const FormatOptions* options,
                      void** outJob, OutputFileList** outList) {
  if (!outJob || !outList) return KPE_INVALID_ARGUMENT;
  *outJob = nullptr;
  std::unique_ptr<CCompressJob, CJobRelease> job(CCompressJob::Create(hostContext, initRecord));
  if (!job) return KPE_NO_MEMORY;

  // The host's record is only read, but the interface has always asked for a writable one.
  if (!options || IsBadReadPtr(options, sizeof(WORD)) ||
      IsBadWritePtr(const_cast<FormatOptions*>(options), sizeof(WORD)))
    return KPE_INVALID_ARGUMENT;
  // Older records shorter than the header carry no path.
  if (options->structSize < KPE_FORMAT_OPTIONS_HEADER) return KPE_INVALID_ARGUMENT;
  bool flat = options->flatSize != 0;
  size_t size = flat ? options->flatSize : KPE_FORMAT_OPTIONS_HEADER;

  // A private copy, never shorter than the header so that every header field can be read
  // (missing bytes read as zero); a flat copy knows its own size.
  size_t copySize = size < sizeof(FormatOptions) ? sizeof(FormatOptions) : size;
  std::unique_ptr<void, CBlockRelease> block(records::Allocate(copySize));
  if (!block) return KPE_NO_MEMORY;
  std::memcpy(block.get(), options, size);
  auto* copy = static_cast<FormatOptions*>(block.get());
  copy->structSize = KPE_FORMAT_OPTIONS_HEADER;
  if (flat) copy->flatSize = static_cast<WORD>(size);
  if (copy->filePathOffset == 0) return KPE_INVALID_ARGUMENT;

  LONG result = flat ? job->SetOptionsFlat(copy) : job->SetOptions(copy);
  if (result != KPE_OK) return result;
  if (!job->SplitPath()) return KPE_NO_MEMORY;
  result = job->MakeArchivePath();
  if (result != KPE_OK) return result;

  *outList = &plugin::wideOutputList;
  const wchar_t* archivePath = job->archivePathText();
  if (archivePath && archivePath[0]) plugin::wideOutputFile.outputPath = archivePath;
  *outJob = job.release();
  return KPE_OK;
}

}  // namespace

extern "C" {

// ---- module-wide ----------------------------------------------------------------------------

LONG KPEAPI KPEInitialize(DWORD) noexcept {
  return Barrier([]() -> LONG {
    InterlockedIncrement(&plugin::moduleRefCount);
    return KPE_OK;
  });
}

LONG KPEAPI KPETerminate(void) noexcept {
  return Barrier([]() -> LONG {
    InterlockedDecrement(&plugin::moduleRefCount);
    return KPE_OK;
  });
}

WORD KPEAPI KPEGetVersion(void) noexcept {
  return BarrierOr<WORD>(0, [] { return static_cast<WORD>(KPE_VERSION); });
}

const ExportFormatList* KPEAPI KPEGetExportFormatsW(void) noexcept {
  return BarrierOr<const ExportFormatList*>(nullptr, [] { return &plugin::wideFormatList; });
}

const ExportFormatList* KPEAPI KPEGetExportFormats(void) noexcept {
  return BarrierOr<const ExportFormatList*>(nullptr, [] { return &plugin::ansiFormatList; });
}

LONG KPEAPI KPEGetContentTypeW(wchar_t* buffer, DWORD sizeInChars) noexcept {
  return Barrier([&]() -> LONG {
    if (!buffer || sizeInChars == 0) return KPE_INVALID_ARGUMENT;
    if (sizeInChars <= kContentTypeLength) return KPE_NO_MEMORY;
    for (DWORD i = 0; i <= kContentTypeLength; ++i)
      buffer[i] = static_cast<wchar_t>(kContentType[i]);
    return KPE_OK;
  });
}

LONG KPEAPI KPEGetContentType(char* buffer, DWORD sizeInChars) noexcept {
  return Barrier([&]() -> LONG {
    if (!buffer || sizeInChars == 0) return KPE_INVALID_ARGUMENT;
    if (sizeInChars <= kContentTypeLength) return KPE_NO_MEMORY;
    std::memcpy(buffer, kContentType, sizeof(kContentType));
    return KPE_OK;
  });
}

LONG KPEAPI KPEFreeFormatOptions(DWORD, FormatOptions* record) noexcept {
  return Barrier([&]() -> LONG {
    if (!record) return KPE_OK;
    // A flat record is one block; a pointer-form one made here owns its text.
    if (record->flatSize == 0 && record->filePath)
      records::Release(const_cast<wchar_t*>(record->filePath));
    records::Release(record);
    return KPE_OK;
  });
}

// InitPerThread, IsThreadSafe and UninitPerThread in both forms: no per-thread state exists.
LONG KPEAPI InitPerThread(void) noexcept {
  return Barrier([]() -> LONG { return 1L; });
}

// ---- one export, wide form --------------------------------------------------------------------

LONG KPEAPI KPEInitExportFormatW(DWORD hostContext, const void* initRecord, DWORD,
                                 const FormatOptions* options, void** outJob,
                                 OutputFileList** outList) noexcept {
  return Barrier([&]() -> LONG { return InitExportFormat(hostContext, initRecord, options, outJob, outList); });
}

LONG KPEAPI KPETermExportFormatW(void* job, DWORD) noexcept {
  return Barrier([&]() -> LONG {
    if (job) AsJob(job)->Destroy(1);
    return KPE_OK;
  });
}

LONG KPEAPI KPEEncodeFormatOptionsW(void* job, FormatOptions** out, WORD* outSize) noexcept {
  return Barrier([&]() -> LONG {
    if (!job || !out || !outSize) return KPE_INVALID_ARGUMENT;
    return AsJob(job)->EncodeOptions(out, outSize);
  });
}

LONG KPEAPI KPEDecodeFormatOptionsW(void* job, FormatOptions** out) noexcept {
  return Barrier([&]() -> LONG {
    if (!job || !out) return KPE_INVALID_ARGUMENT;
    return AsJob(job)->DecodeOptions(out);
  });
}

LONG KPEAPI KPEStartJobW(void* job, const JobInfo* jobInfo) noexcept {
  return Barrier([&]() -> LONG {
    if (!job) return KPE_INVALID_ARGUMENT;
    return AsJob(job)->StartJob(jobInfo);
  });
}

LONG KPEAPI KPEEndJobW(void* job) noexcept {
  return Barrier([&]() -> LONG {
    if (!job) return KPE_INVALID_ARGUMENT;
    return AsJob(job)->EndJob();
  });
}

LONG KPEAPI KPEProcessRecordW(void* job, DWORD a, DWORD b) noexcept {
  return Barrier([&]() -> LONG {
    if (!job) return KPE_INVALID_ARGUMENT;
    return AsJob(job)->ProcessRecord(a, b);
  });
}

WORD KPEAPI KPEGetPageNW(void* job) noexcept {
  return BarrierOr<WORD>(0, [&] { return job ? AsJob(job)->GetPageN() : WORD{0}; });
}

const wchar_t* KPEAPI KPEGetErrorTextW(void* job) noexcept {
  return BarrierOr<const wchar_t*>(nullptr, [&] { return job ? AsJob(job)->GetErrorText() : nullptr; });
}

}  // extern "C"
