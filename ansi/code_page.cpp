// The code page of the adapter's text conversions, decided when it loads its entry table.
#include "ansi/code_page.h"

#include "ansi/ansi_load.h"

namespace {

// Keeps the process-wide state that adapters share: the module and output list from load time, and
// the code page chosen from the system version. AnsiLoad must come first, since it creates the
// lock that DecideCodePage and OperatingSystemVersion enter.
HMODULE selfModule = nullptr;
OutputFileList* ansiOutputList = nullptr;
CRITICAL_SECTION codePageLock;
volatile LONG adapterCodePage = CP_THREAD_ACP;
OSVERSIONINFOA versionRecord;  // dwOSVersionInfoSize 0 until filled
bool versionFilled = false;

// Caller holds codePageLock.
void FillVersionRecord() {
  if (versionFilled) return;
  versionRecord = OSVERSIONINFOA();
  // GetVersionExA reads this size to tell which structure it was given, so it is set before the
  // call.
  versionRecord.dwOSVersionInfoSize = sizeof versionRecord;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  GetVersionExA(&versionRecord);
#pragma GCC diagnostic pop
  versionFilled = true;
}

}  // namespace

static_assert(sizeof(OSVERSIONINFOA) == 148, "the version record the decision reads");

void AnsiLoad(HMODULE module, OutputFileList* outputList) {
  selfModule = module;
  ansiOutputList = outputList;
  InitializeCriticalSection(&codePageLock);
}

void AnsiUnload() { DeleteCriticalSection(&codePageLock); }

namespace ansi {

HMODULE SelfModule() { return selfModule; }

OutputFileList* AnsiOutputList() { return ansiOutputList; }

UINT AdapterCodePage() { return static_cast<UINT>(adapterCodePage); }

// NT 4.0 gives CP_ACP, NT 5.0 gives CP_THREAD_ACP; platform id 1 gives CP_ACP whatever its major
// version.
UINT CodePageForVersion(const OSVERSIONINFOA& version) {
  return version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion >= 5
             ? CP_THREAD_ACP
             : CP_ACP;
}

void DecideCodePage() {
  EnterCriticalSection(&codePageLock);
  FillVersionRecord();
  // Exchanged atomically because AdapterCodePage reads the value without taking the lock.
  InterlockedExchange(&adapterCodePage, static_cast<LONG>(CodePageForVersion(versionRecord)));
  LeaveCriticalSection(&codePageLock);
}

const OSVERSIONINFOA& OperatingSystemVersion() {
  EnterCriticalSection(&codePageLock);
  FillVersionRecord();
  LeaveCriticalSection(&codePageLock);
  // The reference can be read after unlocking because versionFilled keeps the record from being
  // written again.
  return versionRecord;
}

}  // namespace ansi
