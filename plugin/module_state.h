// The plug-in's module-wide state: who we are, how many users we have, and the static records
// the host reads.
#pragma once

#include <windows.h>

#include "kpe.h"

namespace plugin {

// The library's own module handle, saved when the library is loaded into a process.
extern HMODULE moduleHandle;
// KPEInitialize calls minus KPETerminate calls; changed only atomically, may go below zero.
extern volatile LONG moduleRefCount;
// The module whose string table supplies the job error texts: the library itself.
extern HMODULE stringModule;
// The platform reports the Windows 9x family: the file services take ANSI paths there.
extern bool isWin9x;

// PackFile changes the process-wide current directory and then calls the engine with a relative
// file name. IsThreadSafe answers 1, so two exports may start at once; this lock keeps each
// directory change together with the engine call that depends on it.
extern CRITICAL_SECTION packLock;

// The static record sets, one with UTF-16 texts and one with ANSI texts. Only outputPath of the
// OutputFileInfo changes at run time (the newest job's archive path).
extern const ExportFormatList wideFormatList;
extern const ExportFormatList ansiFormatList;
extern OutputFileInfo wideOutputFile;
extern OutputFileList wideOutputList;
extern OutputFileInfo ansiOutputFile;
extern OutputFileList ansiOutputList;

// Load into a process (DllMain, or a test that links the plug-in statically): saves the module,
// decides isWin9x, creates packLock. ModuleUnload deletes the lock.
void ModuleLoad(HMODULE module);
void ModuleUnload();

// Holds packLock for the lifetime of the object.
class CPackLockHolder {
public:
  CPackLockHolder() { EnterCriticalSection(&packLock); }
  ~CPackLockHolder() { LeaveCriticalSection(&packLock); }
  CPackLockHolder(const CPackLockHolder&) = delete;
  CPackLockHolder& operator=(const CPackLockHolder&) = delete;
};

}  // namespace plugin
