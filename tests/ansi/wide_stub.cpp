// A wide implementation of the plug-in interface for the adapter's tests, built three times:
// with every required entry and the two optional ones kelpa.dll has (ansi_wide_full.dll),
// without KPEGetErrorTextW (ansi_wide_no_error_text.dll), and with the required entries only
// (ansi_wide_required_only.dll). Each entry records its call in the StubState and answers
// what the state says.
#include <windows.h>

#include "kpe.h"
#include "wide_stub.h"

using stubtest::StubState;

namespace {

// Each DLL keeps one static StubState. A test gets a pointer to it from StubControl, sets the
// answers, makes calls through the wide entries and then reads back what was recorded. Nothing
// here resets the state, so counts and answers carry over between calls for as long as the DLL
// stays loaded. Statics start zeroed, so an answer the test has not set is 0 or null.
StubState state;
// Only the address is used, as a job handle that tests can compare; the value is never read.
int mainJob;
OutputFileInfo outputFile = {sizeof(OutputFileInfo), 1, {nullptr}, 0, 0, {L"*.tgz"}, {L"tgz"}};
OutputFileInfo* const outputFiles[1] = {&outputFile};
OutputFileList outputList = {sizeof(OutputFileList), 1, outputFiles};
ExportFormatList formatList = {sizeof(ExportFormatList), 0, nullptr, 0, 0};

// Entries without a job argument leave the default, so their lastJob slot becomes null. Each call
// overwrites the slot, so only the latest handle survives, while the count adds up.
void Called(stubtest::StubEntry e, void* job = nullptr) {
  ++state.calls[e];
  state.lastJob[e] = job;
}

}  // namespace

extern "C" {

__declspec(dllexport) StubState* KPEAPI StubControl() {
  // Filled in here and not at load, so a test must call StubControl before it reads mainJob from
  // the state.
  state.mainJob = &mainJob;
  return &state;
}

__declspec(dllexport) LONG KPEAPI KPEInitializeW(DWORD level) noexcept {
  Called(stubtest::kInitializeW);
  state.initializeLevel = level;
  return state.initializeResult;
}

__declspec(dllexport) LONG KPEAPI KPETerminateW() noexcept {
  Called(stubtest::kTerminateW);
  return state.terminateResult;
}

__declspec(dllexport) WORD KPEAPI KPEGetVersionW() noexcept {
  Called(stubtest::kGetVersionW);
  return KPE_VERSION;
}

__declspec(dllexport) const ExportFormatList* KPEAPI KPEGetExportFormatsW() noexcept {
  Called(stubtest::kGetExportFormatsW);
  return &formatList;
}

__declspec(dllexport) LONG KPEAPI KPEInitExportFormatW(DWORD hostContext, const void* initRecord,
                                                       DWORD value, const FormatOptions* options,
                                                       void** outJob, OutputFileList** outList) noexcept {
  Called(stubtest::kInitExportFormatW);
  state.initHostContext = hostContext;
  state.initRecord = initRecord;
  state.initValue = value;
  state.initOptions = options;
  *outJob = nullptr;
  // A failing init has already cleared the caller's handle but leaves outList untouched.
  if (state.initResult != KPE_OK) return state.initResult;
  // outputList reaches this same object through outputFiles, so a path the test changes between
  // jobs shows up in the list at the next successful init.
  outputFile.outputPath = state.outputPath;
  *outJob = &mainJob;
  *outList = &outputList;
  return KPE_OK;
}

__declspec(dllexport) LONG KPEAPI KPETermExportFormatW(void* job, DWORD value) noexcept {
  Called(stubtest::kTermExportFormatW, job);
  state.termValue = value;
  return state.termResult;
}

__declspec(dllexport) LONG KPEAPI KPEEncodeFormatOptionsW(void* job, FormatOptions** out, WORD* size) noexcept {
  Called(stubtest::kEncodeFormatOptionsW, job);
  // The addresses themselves are kept and nothing is written through them, so a test can check
  // that the caller's own pointers arrived.
  state.encodeOut = out;
  state.encodeSize = size;
  return state.encodeResult;
}

__declspec(dllexport) LONG KPEAPI KPEDecodeFormatOptionsW(void* job, FormatOptions** out) noexcept {
  Called(stubtest::kDecodeFormatOptionsW, job);
  state.decodeOut = out;
  return state.decodeResult;
}

// Ignores both arguments and frees nothing; the call count is the only trace it leaves.
__declspec(dllexport) LONG KPEAPI KPEFreeFormatOptionsW(DWORD, FormatOptions*) noexcept {
  Called(stubtest::kFreeFormatOptionsW);
  return KPE_OK;
}

__declspec(dllexport) LONG KPEAPI KPEStartJobW(void* job, const JobInfo* jobInfo) noexcept {
  Called(stubtest::kStartJobW, job);
  state.startJobInfo = jobInfo;
  // The callback runs after the call is recorded and before startResult is read, so it can still
  // change the answer. Other handles skip it but get the same result. The entry is noexcept, so an
  // exception leaving the callback ends the process.
  if (job == &mainJob && state.onStart) state.onStart(jobInfo);
  return state.startResult;
}

__declspec(dllexport) LONG KPEAPI KPEEndJobW(void* job) noexcept {
  Called(stubtest::kEndJobW, job);
  return state.endResult;
}

#ifndef STUB_REQUIRED_ONLY
__declspec(dllexport) LONG KPEAPI KPEProcessRecordW(void* job, DWORD first, DWORD second) noexcept {
  Called(stubtest::kProcessRecordW, job);
  state.processFirst = first;
  state.processSecond = second;
  return state.processResult;
}

__declspec(dllexport) WORD KPEAPI KPEGetPageNW(void* job) noexcept {
  Called(stubtest::kGetPageNW, job);
  return state.pageResult;
}
#endif

#ifndef STUB_NO_ERROR_TEXT
// This guard is separate from STUB_REQUIRED_ONLY, so a build with the required entries only has to
// define both macros.
__declspec(dllexport) const wchar_t* KPEAPI KPEGetErrorTextW(void* job) noexcept {
  Called(stubtest::kGetErrorTextW, job);
  return state.errorText;
}
#endif

}  // extern "C"
