// The state of the wide stub DLLs (wide_stub.cpp): what their wide entries received and what
// they answer. A test finds it through the DLL's export "StubControl".
#pragma once

#include <windows.h>

#include "kpe.h"

namespace stubtest {

// The stub's entries, in the order of the adapter's table.
enum StubEntry {
  kInitializeW, kTerminateW, kGetVersionW, kGetExportFormatsW, kInitExportFormatW,
  kTermExportFormatW, kEncodeFormatOptionsW, kDecodeFormatOptionsW, kFreeFormatOptionsW,
  kStartJobW, kEndJobW, kProcessRecordW, kGetPageNW, kGetErrorTextW, kStubEntryCount
};

struct StubState {
  // What the entries received.
  LONG calls[kStubEntryCount];
  void* lastJob[kStubEntryCount];
  DWORD initializeLevel;
  DWORD initHostContext;
  const void* initRecord;
  DWORD initValue;
  const FormatOptions* initOptions;
  FormatOptions** encodeOut;
  WORD* encodeSize;
  FormatOptions** decodeOut;
  const JobInfo* startJobInfo;
  DWORD termValue;
  DWORD processFirst, processSecond;
  // What they answer.
  LONG initializeResult, terminateResult, initResult, termResult, encodeResult, decodeResult;
  LONG startResult, endResult, processResult;
  WORD pageResult;
  const wchar_t* errorText;
  const wchar_t* outputPath;  // published in the wide output-file list
  void* mainJob;              // the handle KPEInitExportFormatW hands out
  // KPEStartJobW of the main job runs this, as a wide job works with its JobInfo.
  void (*onStart)(const JobInfo* job);
};

typedef StubState*(KPEAPI* PFN_StubState)(void);

}  // namespace stubtest
