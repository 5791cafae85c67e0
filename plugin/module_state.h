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

// The static record sets, one with UTF-16 texts and one with ANSI texts. Only outputPath of the
// OutputFileInfo changes at run time (the newest job's archive path).
extern const ExportFormatList wideFormatList;
extern const ExportFormatList ansiFormatList;
extern OutputFileInfo wideOutputFile;
extern OutputFileList wideOutputList;
extern OutputFileInfo ansiOutputFile;
extern OutputFileList ansiOutputList;

// Load into a process (DllMain, or a test that links the plug-in statically): saves the module
// and decides isWin9x. Unloading leaves nothing of the plug-in's own to tear down.
void ModuleLoad(HMODULE module);
void ModuleUnload();

}  // namespace plugin
